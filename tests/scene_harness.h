// Test support: runs one scene alone in the virtual host and records what it did.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "main/intro.h"
#include "palette/palette.h"
#include "platform/platform.h"

struct SceneRecord {
    struct Frame {
        uint64_t time;               // when the whole-screen copy landed
        std::vector<uint8_t> screen; // the 64,000 bytes of display memory after it
    };
    struct Dac {
        uint64_t time;
        uint8_t index, r, g, b;      // as passed to set_dac_entry (before the six-bit cut)
    };
    std::vector<Frame> frames;       // every write of 64,000 bytes to offset 0
    std::vector<Dac> dac;            // every colour-register write
    std::vector<TraceEvent> events;  // every landed operation
    uint64_t start_time = 0;
    uint64_t end_time = 0;

    // The register writes that landed in [from, to).
    std::vector<Dac> dac_between(uint64_t from, uint64_t to) const {
        std::vector<Dac> out;
        for (const Dac& d : dac) {
            if (d.time >= from && d.time < to) out.push_back(d);
        }
        return out;
    }
};

// A fresh machine in mode 13h with the show's globals at their start values; the
// clock is at 0. Call before preparing the state a scene expects.
inline void fresh_machine(uint16_t mode = kMode13h) {
    Machine& m = machine();
    m.trace = nullptr;
    machine_reset();
    reset_show();
    set_video_mode(mode);
}

// Runs scene on the current machine state and records it.
inline SceneRecord record_scene(const std::function<void()>& scene) {
    SceneRecord record;
    Machine& m = machine();
    record.start_time = m.now;
    m.trace = [&record, &m](const TraceEvent& e) {
        record.events.push_back(e);
        if (e.kind == TraceKind::ScreenWrite && e.offset == 0 && e.count == 64000) {
            record.frames.push_back({e.time, std::vector<uint8_t>(m.vga.memory, m.vga.memory + 64000)});
        } else if (e.kind == TraceKind::Dac) {
            record.dac.push_back({e.time, static_cast<uint8_t>(e.offset), static_cast<uint8_t>(e.count >> 16),
                                  static_cast<uint8_t>(e.count >> 8), static_cast<uint8_t>(e.count)});
        }
    };
    scene();
    m.trace = nullptr;
    record.end_time = m.now;
    return record;
}
