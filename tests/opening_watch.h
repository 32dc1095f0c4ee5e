// Test support for the opening scenes (pull-back reveal, wave curtain, close-in, inner zoom):
// a scene watched write by write in machine time, and the pictures and windows it should show.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "scene_harness.h"
#include "scenes/scenes.h"
#include "test_files.h"

constexpr uint32_t kBottomOffset = 145 * 320;
constexpr uint32_t kBottomBytes = 55 * 320;

using Bytes = std::vector<uint8_t>;

// Every screen write of one scene with what led up to it; the screen itself only where
// asked for, so that a scene's hundreds of frames are not all kept.
struct Watch {
    struct Write {
        uint64_t time = 0;
        uint32_t offset = 0;
        uint32_t count = 0;
        std::vector<uint32_t> readings;  // the first few tick readings since the write before
        std::vector<uint32_t> recent;    // and the last few
        uint64_t reading_count = 0;
        uint32_t last_reading = 0;
        uint64_t last_reading_time = 0;
        uint32_t dac_writes = 0;  // since the write before
        size_t stores = 0;        // tick stores so far in the scene
        Bytes screen;             // display memory after the write, when kept
        Bytes dac;                // the registers at the write, when kept

        // The k-th reading from the end: 0 is the last before the write.
        uint32_t from_end(size_t k) const { return recent.size() > k ? recent[recent.size() - 1 - k] : ~0u; }
    };
    std::vector<Write> writes;
    std::vector<SceneRecord::Dac> dac;
    std::vector<uint32_t> stores;
    std::vector<uint64_t> store_times;
    Bytes last_frame;   // the screen after the last whole-frame copy
    Bytes before_last;  // the one before it
    Write pending;
    uint64_t start = 0;
    uint64_t end = 0;

    bool is_frame(const Write& w) const { return w.offset == 0 && w.count == 64000; }
};

using Keep = std::function<bool(const Watch& watch, const Watch::Write& write)>;
// Called on every tick reading, before the clock moves on; may change the clock.
using OnRead = std::function<void(Machine& m, const Watch& watch, uint32_t reading)>;

inline Watch watch_scene(const std::function<void()>& scene, const Keep& keep = nullptr,
                         const OnRead& on_read = nullptr) {
    Watch w;
    Machine& m = machine();
    w.start = m.now;
    m.trace = [&](const TraceEvent& e) {
        switch (e.kind) {
            case TraceKind::TickRead:
                if (w.pending.readings.size() < 4) w.pending.readings.push_back(e.offset);
                w.pending.recent.push_back(e.offset);
                if (w.pending.recent.size() > 4) w.pending.recent.erase(w.pending.recent.begin());
                ++w.pending.reading_count;
                w.pending.last_reading = e.offset;
                w.pending.last_reading_time = e.time;
                if (on_read) on_read(m, w, e.offset);
                break;
            case TraceKind::TickStore:
                w.stores.push_back(e.offset);
                w.store_times.push_back(e.time);
                break;
            case TraceKind::Dac:
                w.dac.push_back({e.time, static_cast<uint8_t>(e.offset), static_cast<uint8_t>(e.count >> 16),
                                 static_cast<uint8_t>(e.count >> 8), static_cast<uint8_t>(e.count)});
                ++w.pending.dac_writes;
                break;
            case TraceKind::ScreenWrite: {
                Watch::Write& p = w.pending;
                p.time = e.time;
                p.offset = e.offset;
                p.count = e.count;
                p.stores = w.stores.size();
                if (keep && keep(w, p)) {
                    p.screen.assign(m.vga.memory, m.vga.memory + 64000);
                    p.dac.assign(m.vga.dac, m.vga.dac + 768);
                }
                if (w.is_frame(p)) {
                    w.before_last.swap(w.last_frame);
                    w.last_frame.assign(m.vga.memory, m.vga.memory + 64000);
                }
                w.writes.push_back(std::move(p));
                p = Watch::Write{};
                break;
            }
            default: break;
        }
    };
    scene();
    m.trace = nullptr;
    w.end = m.now;
    return w;
}

// The scaler's result in closed form: frame (r, c) shows source row y + (max(r - 1, 0) h / 200)
// and column x + (max(c - 1, 0) w / 320).
inline Bytes window(const Bytes& source, int32_t x, int32_t y, int32_t w, int32_t h) {
    Bytes out(64000);
    for (int32_t r = 0; r < 200; ++r) {
        for (int32_t c = 0; c < 320; ++c) {
            const int32_t sr = y + (r > 0 ? r - 1 : 0) * h / 200;
            const int32_t sc = x + (c > 0 ? c - 1 : 0) * w / 320;
            out[r * 320 + c] = source[sr * 320 + sc];
        }
    }
    return out;
}

inline Bytes rows(const Bytes& surface, int32_t first, int32_t count) {
    return Bytes(surface.begin() + first * 320, surface.begin() + (first + count) * 320);
}

// A row of the logo laid over a row of background, 0 transparent.
inline Bytes over(const Bytes& background_row, const Bytes& logo_row) {
    Bytes out = background_row;
    for (size_t j = 0; j < out.size(); ++j) {
        if (logo_row[j] != 0) out[j] = logo_row[j];
    }
    return out;
}

// A byte stream that repeats nowhere in a picture, so that a frame compared whole
// shows whether it was taken from the right place.
inline void fill_noise(Bytes& pixels, size_t count, uint32_t seed, bool with_holes) {
    pixels.resize(count);
    uint32_t s = seed;
    for (uint8_t& p : pixels) {
        s = s * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(s >> 24);
        if (with_holes && (s >> 20) % 4 == 0) p = 0;
    }
}

inline void fill_palette(uint8_t* colours, int32_t a, int32_t b, int32_t c) {
    for (int32_t i = 0; i < 256; ++i) {
        colours[3 * i] = static_cast<uint8_t>(i * a % 64);
        colours[3 * i + 1] = static_cast<uint8_t>(i * b % 64);
        colours[3 * i + 2] = static_cast<uint8_t>(i * c % 64);
    }
}

inline Bytes palette_bytes(const uint8_t* p) { return Bytes(p, p + 768); }

// The ruvo picture as noise with a palette whose entry 60 has a red of 60.
inline void prepare_ruvo() {
    fill_noise(ruvo_picture.pixels, 320 * 400, 7, false);
    fill_palette(ruvo_picture.palette, 1, 3, 7);
}

struct TableWindow {
    uint32_t reading;
    int32_t x, y, w, h;
};

// For each listed reading, the first frame drawn at it must show that window.
inline void expect_windows(const Watch& watch, const Bytes& source, const std::vector<TableWindow>& table,
                           const std::function<bool(const Watch::Write&)>& in_loop, size_t reading_index) {
    for (const TableWindow& t : table) {
        const Watch::Write* found = nullptr;
        for (const Watch::Write& w : watch.writes) {
            if (in_loop(w) && w.readings.size() > reading_index && w.readings[reading_index] == t.reading &&
                !w.screen.empty()) {
                found = &w;
                break;
            }
        }
        ASSERT_NE(found, nullptr) << "no frame kept at reading " << t.reading;
        EXPECT_EQ(found->screen, window(source, t.x, t.y, t.w, t.h)) << "reading " << t.reading;
    }
}

// Keeps the first frame at each reading of the list, as seen at reading_index.
inline Keep keep_first_at(std::vector<uint32_t> readings, size_t reading_index) {
    return [readings, reading_index](const Watch& watch, const Watch::Write& p) {
        if (p.readings.size() <= reading_index) return false;
        const uint32_t r = p.readings[reading_index];
        bool listed = false;
        for (uint32_t x : readings) listed = listed || x == r;
        if (!listed) return false;
        for (const Watch::Write& w : watch.writes) {
            if (w.stores == p.stores && w.readings.size() > reading_index && w.readings[reading_index] == r &&
                !w.screen.empty())
                return false;
        }
        return true;
    };
}

inline int32_t curtain_logo_row(int32_t i, int32_t q) { return i + sine_table[(q + i) % 360] * 50 / 127; }

// The curtain with wave phase q, its row i at frame row i + top, over a background.
inline Bytes curtain_over(const Bytes& background, const Bytes& logo, int32_t q, int32_t top, int32_t count) {
    Bytes out = background;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t row = i + top;
        const int32_t c = curtain_logo_row(i, q);
        if (row >= 200 || c < 0 || c >= 200) continue;
        for (int32_t j = 0; j < 320; ++j) {
            if (logo[c * 320 + j] != 0) out[row * 320 + j] = logo[c * 320 + j];
        }
    }
    return out;
}

inline Bytes frozen_curtain(const Bytes& logo) { return curtain_over(Bytes(64000, 0), logo, 600, 75, 125); }

inline void prepare_close_in() {
    fresh_machine();
    prepare_ruvo();
    palette.set_all(ruvo_picture.palette);
}

inline void prepare_inner_zoom() {
    fresh_machine();
    fill_noise(inner_picture.pixels, 64000, 1234, false);
    fill_palette(inner_picture.palette, 5, 11, 13);
    uint8_t red[768];
    for (int32_t i = 0; i < 256; ++i) {
        red[3 * i] = 50;
        red[3 * i + 1] = 0;
        red[3 * i + 2] = 0;
    }
    palette.set_all(red);
    palette.fill_target(0, 256, 50, 0, 0);
}

// A tick falling between two of a frame's readings: the loop's test, the reading the
// window comes from and, in the close-in, the one that decides the fade step.
struct TickBetween {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> scene;
    uint32_t test_reading;  // the frame's readings up to the tick are this value
    size_t after;           // the number of readings before the tick
    int32_t x, y, w, h;     // the window of that frame
    const Bytes* source;
};

inline void expect_tick_between(const TickBetween& c) {
    c.prepare();
    bool forced = false;
    const Watch w = watch_scene(
        c.scene, [&](const Watch&, const Watch::Write& p) { return forced && p.stores == 1 && p.readings.size() >= 2; },
        [&](Machine& m, const Watch& watch, uint32_t reading) {
            if (!forced && watch.stores.size() == 1 && watch.pending.readings.size() == c.after &&
                reading == c.test_reading) {
                m.tick_value = reading + 1;
                m.tick_stored_at = m.now;
                forced = true;
            }
        });
    ASSERT_TRUE(forced) << c.what;
    const Watch::Write* hit = nullptr;
    for (const Watch::Write& x : w.writes) {
        if (!x.screen.empty() && x.readings[0] == c.test_reading) hit = &x;
    }
    ASSERT_NE(hit, nullptr) << c.what;
    EXPECT_EQ(hit->readings[c.after], c.test_reading + 1) << c.what;
    EXPECT_EQ(hit->screen, window(*c.source, c.x, c.y, c.w, c.h)) << c.what;
    EXPECT_EQ(hit->dac_writes, 256u) << c.what;
    if (c.w == 0) {
        EXPECT_EQ(hit->screen, Bytes(64000, (*c.source)[c.y * 320 + c.x])) << c.what;
    }
}
