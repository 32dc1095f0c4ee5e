// The virtual host: machine time without a wall clock; frames and sound captured on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/machine_time.h"
#include "machine/machine.h"

// Thrown at the first operation landing at or after VirtualConfig::stop_at.
struct VirtualStop {};

struct VirtualConfig {
    std::string data_folder = ".";
    bool sound = true;                 // whether the card detection finds a card
    double fps = 70.0863;              // frame j sampled at floor(j * 1e9 / fps) ns
    // Each sampled frame: its machine time and the state after every operation that
    // landed before it.
    std::function<void(uint64_t, const VgaState&)> on_frame;
    // The sound in order, interleaved stereo at 22,222 Hz; sample n plays at n / 22,222 s.
    std::function<void(const int16_t*, size_t)> on_audio;
    std::function<void(const char*, size_t)> on_console;
    std::function<void(const TraceEvent&)> trace;
    uint64_t stop_at = UINT64_MAX;                 // a stop request at this machine time
    std::vector<std::pair<uint64_t, uint16_t>> keys;  // key presses at machine times
};

struct VirtualResult {
    int exit_status = 0;
    bool stopped = false;       // ended by the stop request
    uint64_t end_time = 0;      // machine time when run_intro returned (or was stopped)
};

// Puts the machine and the show back to their start, builds the DOS screen from the data
// folder, and runs the show to its end. Audio is flushed up to the end time.
VirtualResult run_virtual(const VirtualConfig& config);

