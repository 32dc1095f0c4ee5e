// Test support: runs one scene alone in the virtual host and records what it did.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "machine/machine.h"
#include "main/intro.h"
#include "palette/palette.h"
#include "platform/platform.h"

struct SceneRecord {
    struct Frame {
        uint64_t time;                // when the whole-screen copy landed
        std::vector<uint8_t> screen;  // the 64,000 bytes of display memory after it
    };
    struct Dac {
        uint64_t time;
        uint8_t index, r, g, b;  // as passed to set_dac_entry (before the six-bit cut)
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

// Runs a scene with every landed operation passed to hook (which may move the clock)
// and returns the operations.
inline std::vector<TraceEvent> run_watched(const std::function<void()>& scene,
                                           const std::function<void(const TraceEvent&)>& hook = {}) {
    std::vector<TraceEvent> events;
    machine().trace = [&](const TraceEvent& e) {
        events.push_back(e);
        if (hook) hook(e);
    };
    scene();
    machine().trace = nullptr;
    return events;
}

// One tick-clock reading and the colour registers written after it, up to the next reading.
struct Reading {
    uint32_t value;
    int registers_after;
};

inline std::vector<Reading> readings(const std::vector<TraceEvent>& events) {
    std::vector<Reading> out;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::TickRead) out.push_back({e.offset, 0});
        if (e.kind == TraceKind::Dac && !out.empty()) ++out.back().registers_after;
    }
    return out;
}

// From inside a trace hook: moves the clock so that the next reading gives value.
inline void jump_to_reading(uint32_t value) {
    Machine& m = machine();
    const uint64_t tick = value - m.tick_value + ticks_until(m.tick_stored_at);
    m.now = std::max(m.now, tick_time(tick));
}

// Runs a scene and, at its first reading of `at`, moves the clock so that the next reading gives
// `landing`: a frame that took long enough to skip readings.
inline void run_with_one_jump(const std::function<void()>& scene, uint32_t at, uint32_t landing) {
    bool jumped = false;
    run_watched(scene, [&](const TraceEvent& e) {
        if (e.kind == TraceKind::TickRead && e.offset == at && !jumped) {
            jumped = true;
            jump_to_reading(landing);
        }
    });
}

// With the tile picture make-assets draws (the build's data/pal.spr), a scene that shows it is
// warm: the sums of red and of blue over the cells of every whole screen copy (mode 13h or the
// coarse mode) show red and yellow, not blue.
inline void expect_warm_with_the_generated_tile(void (*scene)(Picture&)) {
    fresh_machine();
    load_picture(tile_picture, BINARY_DIR "/data/pal.spr", 50, 50);
    uint64_t red = 0, blue = 0, cells = 0;
    run_watched([&] { scene(tile_picture); },
                [&](const TraceEvent& e) {
                    if (e.kind != TraceKind::ScreenWrite || e.offset != 0 || (e.count != 6400 && e.count != 64000))
                        return;
                    const VgaState& v = machine().vga;
                    for (uint32_t i = 0; i < e.count; ++i) {
                        red += v.dac[3 * v.memory[i]];
                        blue += v.dac[3 * v.memory[i] + 2];
                    }
                    cells += e.count;
                });
    reset_show();
    ASSERT_GT(cells, 0u);
    EXPECT_GE(2 * red, 3 * blue);
    EXPECT_GT(red, 16 * cells) << "mean red of 63 " << double(red) / double(cells);
}
