// The virtual host: machine time without a wall clock; frames and sound captured on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/show_run.h"
#include "machine/machine.h"

struct VirtualConfig {
    std::string data_folder = ".";
    bool sound = true;        // whether the card detection finds a card
    double fps = kRefreshHz;  // frame j sampled at floor(j * 1e9 / fps) ns
    // Each sampled frame: its machine time and the state after every operation that
    // landed before it.
    std::function<void(uint64_t, const VgaState&)> on_frame;
    // The same at every instant of the show's own frame grid, 70.0863 a second, after the
    // grid's own call (and before on_frame when both fall at one instant), whatever fps is.
    std::function<void(uint64_t, const VgaState&)> on_grid;
    // The sound in order, interleaved stereo at 22,222 Hz; sample n plays at n / 22,222 s.
    std::function<void(const int16_t*, size_t)> on_audio;
    std::function<void(const char*, size_t)> on_console;
    std::function<void(const TraceEvent&)> trace;  // empty: the machine's own is kept
    uint64_t stop_at = UINT64_MAX;  // the run stops (RunStop) at the first operation landing at or after it
    std::vector<std::pair<uint64_t, uint16_t>> keys;  // key presses at machine times, in order
    // A seek's run: replayed up to the first operation at or after this (sync_run), and
    // nothing delivered from before it, neither frames nor samples. kNever: a survey.
    uint64_t seek_to = 0;
    // Grid instants before this do not feed the reduced-flashing limiter (a seek's own rule
    // applies when it is later).
    uint64_t limiter_from = 0;
};

using VirtualResult = RunEnd;

// Runs the show from its start (start_run) to its end or stop_at. Audio is flushed up to the
// end time.
VirtualResult run_virtual(const VirtualConfig& config);
