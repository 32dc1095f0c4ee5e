// The opening scenes: pull-back reveal, wave curtain, close-in and inner zoom, watched
// write by write in machine time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "scene_harness.h"
#include "test_files.h"
#include "scenes/scenes.h"

namespace {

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

Watch watch_scene(const std::function<void()>& scene, const Keep& keep = nullptr, const OnRead& on_read = nullptr) {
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
        default:
            break;
        }
    };
    scene();
    m.trace = nullptr;
    w.end = m.now;
    return w;
}

// The scaler's result in closed form: frame (r, c) shows source row y + (max(r - 1, 0) h / 200)
// and column x + (max(c - 1, 0) w / 320).
Bytes window(const Bytes& source, int32_t x, int32_t y, int32_t w, int32_t h) {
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

Bytes rows(const Bytes& surface, int32_t first, int32_t count) {
    return Bytes(surface.begin() + first * 320, surface.begin() + (first + count) * 320);
}

// A row of the logo laid over a row of background, 0 transparent.
Bytes over(const Bytes& background_row, const Bytes& logo_row) {
    Bytes out = background_row;
    for (size_t j = 0; j < out.size(); ++j) {
        if (logo_row[j] != 0) out[j] = logo_row[j];
    }
    return out;
}

// A byte stream that repeats nowhere in a picture, so that a frame compared whole
// shows whether it was taken from the right place.
void fill_noise(Bytes& pixels, size_t count, uint32_t seed, bool with_holes) {
    pixels.resize(count);
    uint32_t s = seed;
    for (uint8_t& p : pixels) {
        s = s * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(s >> 24);
        if (with_holes && (s >> 20) % 4 == 0) p = 0;
    }
}

void fill_palette(uint8_t* palette, int32_t a, int32_t b, int32_t c) {
    for (int32_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * a % 64);
        palette[3 * i + 1] = static_cast<uint8_t>(i * b % 64);
        palette[3 * i + 2] = static_cast<uint8_t>(i * c % 64);
    }
}

Bytes palette_bytes(const uint8_t* p) { return Bytes(p, p + 768); }

// The ruvo picture as noise with a palette whose entry 60 has a red of 60.
void prepare_ruvo() {
    fill_noise(ruvo_picture.pixels, 320 * 400, 7, false);
    fill_palette(ruvo_picture.palette, 1, 3, 7);
}

struct TableWindow {
    uint32_t reading;
    int32_t x, y, w, h;
};

// For each listed reading, the first frame drawn at it must show that window.
void expect_windows(const Watch& watch, const Bytes& source, const std::vector<TableWindow>& table,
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
Keep keep_first_at(std::vector<uint32_t> readings, size_t reading_index) {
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

}  // namespace

// ---------------------------------------------------------------------------------------
// Pull-back reveal

TEST(PullBackReveal, ZoomWidensToTheFinalViewAndEndsAtReading81) {
    fresh_machine();
    prepare_ruvo();
    // Eight distinct values around the first window, so the first frame's bands name their pixels.
    for (int32_t r = 100; r < 104; ++r) {
        for (int32_t c = 156; c < 164; ++c) ruvo_picture.pixels[r * 320 + c] = static_cast<uint8_t>(200 + (r - 100) * 8 + c - 156);
    }
    const Watch watch = watch_scene([] { run_pull_back_reveal(ruvo_picture); }, keep_first_at({1, 20, 40, 80}, 0));

    ASSERT_GE(watch.writes.size(), 2u);
    const size_t zoom_frames = watch.writes.size() - 1;
    uint32_t previous = 1;
    for (size_t i = 0; i < zoom_frames; ++i) {
        const Watch::Write& w = watch.writes[i];
        ASSERT_TRUE(watch.is_frame(w));
        ASSERT_EQ(w.reading_count, 1u) << "one reading per zoom frame";
        EXPECT_GE(w.readings[0], previous);
        EXPECT_LE(w.readings[0], 80u);
        previous = w.readings[0];
    }
    EXPECT_EQ(watch.writes[0].readings[0], 1u);
    EXPECT_EQ(watch.writes[zoom_frames - 1].readings[0], 80u) << "a reading of 80 still draws";
    EXPECT_EQ(watch.writes[zoom_frames].readings[0], 81u) << "the first reading after the last frame ends the zoom";
    EXPECT_EQ(watch.writes[zoom_frames].last_reading, 95u) << "the hold lasts to tick 95";
    EXPECT_EQ(watch.stores, std::vector<uint32_t>{1}) << "the clock is set once and not reset at the end";
    ASSERT_GE(watch.dac.size(), 256u);
    EXPECT_GE(watch.store_times[0], watch.dac[255].time) << "the clock is set after set_all";

    expect_windows(watch, ruvo_picture.pixels, {{1, 158, 101, 4, 2}, {20, 120, 115, 80, 50}, {40, 80, 130, 160, 100},
                                                {80, 0, 160, 320, 200}},
                   [](const Watch::Write&) { return true; }, 0);

    const Bytes& first = watch.writes[0].screen;
    const Bytes& p = ruvo_picture.pixels;
    const int32_t column_of[4][2] = {{0, 80}, {81, 160}, {161, 240}, {241, 319}};
    for (int32_t band = 0; band < 4; ++band) {
        for (int32_t c : column_of[band]) {
            EXPECT_EQ(first[0 * 320 + c], p[101 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[100 * 320 + c], p[101 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[101 * 320 + c], p[102 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[199 * 320 + c], p[102 * 320 + 158 + band]) << "column " << c;
        }
    }
}

TEST(PullBackReveal, FlashRaisesTheRegistersOverAnExactCopyOfTheFinalView) {
    fresh_machine();
    prepare_ruvo();
    ruvo_picture.palette[3 * 200 + 2] = 63;
    const Watch watch = watch_scene([] { run_pull_back_reveal(ruvo_picture); },
                                    [](const Watch&, const Watch::Write& w) { return w.readings.at(0) > 80; });
    const uint8_t* pal = ruvo_picture.palette;

    // set_all, then the flash's 2 + 255 raised entries, then 255 restored after the frame.
    ASSERT_EQ(watch.dac.size(), 256u + 257u + 255u);
    for (int32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(watch.dac[i].index, i);
        EXPECT_EQ(watch.dac[i].r, pal[3 * i]);
    }
    const Watch::Write& closing = watch.writes.back();
    ASSERT_FALSE(closing.screen.empty());
    EXPECT_EQ(closing.dac_writes, 257u);
    EXPECT_LE(watch.dac[256 + 256].time, closing.time);
    EXPECT_GT(watch.dac[256 + 257].time, closing.time);
    for (int32_t k = 0; k < 2; ++k) {
        const SceneRecord::Dac& d = watch.dac[256 + k];
        EXPECT_EQ(d.index, 176 + k);
        EXPECT_EQ(std::vector<int>({d.r, d.g, d.b}), std::vector<int>({50, 50, 63}));
    }
    for (int32_t i = 1; i < 256; ++i) {
        const SceneRecord::Dac& raised = watch.dac[256 + 1 + i];
        const SceneRecord::Dac& restored = watch.dac[256 + 256 + i];
        EXPECT_EQ(raised.index, i);
        EXPECT_EQ(raised.r, pal[3 * i] + 10);
        EXPECT_EQ(raised.g, pal[3 * i + 1] + 10);
        EXPECT_EQ(raised.b, pal[3 * i + 2] + 20) << "sums are passed on unlimited";
        EXPECT_EQ(restored.index, i);
        EXPECT_EQ(std::vector<int>({restored.r, restored.g, restored.b}),
                  std::vector<int>({pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}));
    }
    // While the closing frame is up: a red of 60 shows as 6, a blue of 63 as 19, entry 0 as itself.
    EXPECT_EQ(closing.dac[3 * 60], 6);
    EXPECT_EQ(closing.dac[3 * 200 + 2], 19);
    EXPECT_EQ(closing.dac[3 * 176 + 0], pal[3 * 176] + 10);
    EXPECT_EQ(Bytes(closing.dac.begin(), closing.dac.begin() + 3), Bytes(pal, pal + 3));

    // The closing frame is rows 160..359 as they are; the t = 80 zoom frame showed the same
    // image one row lower and one column further right.
    EXPECT_EQ(closing.screen, rows(ruvo_picture.pixels, 160, 200));
    const Bytes& zoom80 = watch.before_last;
    for (int32_t r = 0; r < 199; ++r) {
        for (int32_t c = 0; c < 319; ++c) {
            ASSERT_EQ(zoom80[(r + 1) * 320 + c + 1], closing.screen[r * 320 + c]) << r << "," << c;
        }
    }

    EXPECT_EQ(palette_bytes(palette.current), palette_bytes(pal)) << "the palette object is not told";
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(pal));
}

// ---------------------------------------------------------------------------------------
// Wave curtain

namespace {

int32_t curtain_logo_row(int32_t i, int32_t q) { return i + sine_table[(q + i) % 360] * 50 / 127; }

// The curtain with wave phase q, its row i at frame row i + top, over a background.
Bytes curtain_over(const Bytes& background, const Bytes& logo, int32_t q, int32_t top, int32_t count) {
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

Bytes frozen_curtain(const Bytes& logo) { return curtain_over(Bytes(64000, 0), logo, 600, 75, 125); }

struct CurtainRun {
    Bytes ruvo;
    Bytes ruvo_palette;
    Bytes logo;  // the logo as it was before the scene
    Watch watch;
    uint64_t stored_116_at = 0;
    Bytes logo_after;
    Bytes current_after;  // the palette object's current colours
    Bytes screen_after;
};

// A frame of phases 1 and 2 ends with the loop's test reading and the reading b.
bool in_phase_1(const Watch::Write& w) { return w.offset == 0 && w.stores == 2 && w.from_end(1) < 160; }
bool in_phase_2(const Watch::Write& w) { return w.offset == 0 && w.stores == 2 && w.from_end(1) >= 160; }
uint32_t b_of(const Watch::Write& w) { return w.from_end(0); }
bool in_phase_4(const Watch::Write& w) { return w.offset == kBottomOffset && w.stores == 3 && w.reading_count > 0; }

// The scene from its real start state: the clock at 116 of the pull-back's count, the
// palette object and the registers holding the ruvo palette. Run once for all its tests.
CurtainRun make_curtain_run() {
    fresh_machine();
    prepare_ruvo();
    fill_noise(logo_picture.pixels, 64000, 99, true);
    CurtainRun run;
    run.ruvo = ruvo_picture.pixels;
    run.ruvo_palette = palette_bytes(ruvo_picture.palette);
    run.logo = logo_picture.pixels;
    palette.set_all(ruvo_picture.palette);
    tick_store(116);
    run.stored_116_at = machine().now;
    bool phase_2_kept = false, phase_4_late_kept = false;
    run.watch = watch_scene([] { run_wave_curtain(ruvo_picture); },
                            [&](const Watch& w, const Watch::Write& p) {
                                if (in_phase_1(p)) return w.writes.empty() || (b_of(p) == 80 && b_of(w.writes.back()) != 80);
                                if (in_phase_2(p) && !phase_2_kept) return phase_2_kept = true;
                                if (in_phase_4(p)) {
                                    if (p.from_end(0) == 0 && w.writes.back().offset == 0) return true;
                                    if (p.from_end(0) >= 40 && !phase_4_late_kept) return phase_4_late_kept = true;
                                }
                                return false;
                            });
    run.logo_after = logo_picture.pixels;
    run.current_after = palette_bytes(palette.current);
    run.screen_after.assign(machine().vga.memory, machine().vga.memory + 64000);
    return run;
}

const CurtainRun& curtain_run() {
    static const CurtainRun run = make_curtain_run();
    return run;
}

}  // namespace

TEST(WaveCurtain, WaitsForTick118ThenFlashesWithoutShowingAFrame) {
    const CurtainRun& run = curtain_run();
    const Watch& w = run.watch;
    ASSERT_EQ(w.stores.size(), 3u);
    EXPECT_EQ(w.stores, (std::vector<uint32_t>{0, 0, 0}));
    const uint64_t tick_118 = tick_time(ticks_until(run.stored_116_at) + 2);
    EXPECT_GE(w.store_times[0], tick_118);
    EXPECT_LT(w.store_times[0], tick_118 + 3'000);

    // The flash lies between the first two stores and draws nothing.
    const uint8_t* pal = run.ruvo_palette.data();
    ASSERT_GE(w.dac.size(), 512u);
    EXPECT_EQ(w.dac[0].index, 176);
    EXPECT_EQ(w.dac[1].index, 177);
    EXPECT_EQ(std::vector<int>({w.dac[1].r, w.dac[1].g, w.dac[1].b}), std::vector<int>({50, 50, 63}));
    for (int32_t i = 1; i < 256; ++i) {
        const SceneRecord::Dac& raised = w.dac[1 + i];
        const SceneRecord::Dac& restored = w.dac[256 + i];
        EXPECT_EQ(std::vector<int>({raised.index, raised.r, raised.g, raised.b}),
                  std::vector<int>({i, pal[3 * i] + 10, pal[3 * i + 1] + 10, pal[3 * i + 2] + 20}));
        EXPECT_EQ(std::vector<int>({restored.index, restored.r, restored.g, restored.b}),
                  std::vector<int>({i, pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}));
    }
    EXPECT_GT(w.dac[0].time, w.store_times[0]);
    EXPECT_LE(w.dac[511].time, w.store_times[1]);
    ASSERT_FALSE(w.writes.empty());
    EXPECT_GT(w.writes[0].time, w.store_times[1]);
}

TEST(WaveCurtain, CurtainWavesThenSlidesDownOverTheScrollingBackground) {
    const CurtainRun& run = curtain_run();
    const Watch& w = run.watch;
    const Bytes& bg = run.ruvo;
    const Bytes& logo = run.logo;

    // First frame: b = 0, row 0 shows logo row 0, row 90 logo row 140, row 180 logo row 180.
    const Watch::Write& first = w.writes[0];
    ASSERT_TRUE(in_phase_1(first));
    ASSERT_EQ(b_of(first), 0u);
    EXPECT_EQ(rows(first.screen, 0, 1), over(rows(bg, 160, 1), rows(logo, 0, 1)));
    EXPECT_EQ(rows(first.screen, 90, 1), over(rows(bg, 250, 1), rows(logo, 140, 1)));
    EXPECT_EQ(rows(first.screen, 180, 1), over(rows(bg, 340, 1), rows(logo, 180, 1)));
    EXPECT_EQ(first.screen, curtain_over(rows(bg, 160, 200), logo, 0, 0, 200));

    // At b = 80 the wave lifts curtain row 0 above the logo: that row shows the background only.
    const Watch::Write* at_80 = nullptr;
    for (const Watch::Write& x : w.writes) {
        if (in_phase_1(x) && b_of(x) == 80 && !x.screen.empty()) at_80 = &x;
    }
    ASSERT_NE(at_80, nullptr);
    EXPECT_LT(curtain_logo_row(0, 240), 0);
    EXPECT_EQ(rows(at_80->screen, 0, 1), rows(bg, 160, 1));
    EXPECT_EQ(at_80->screen, curtain_over(rows(bg, 160, 200), logo, 240, 0, 200));

    // Phase 2's first frame: the background from row b, the curtain's top at row b - 125 = 35.
    const Watch::Write* slide = nullptr;
    const Watch::Write* last_wave = nullptr;
    for (const Watch::Write& x : w.writes) {
        if (in_phase_1(x)) last_wave = &x;
        if (in_phase_2(x) && slide == nullptr) slide = &x;
    }
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(last_wave, nullptr);
    EXPECT_EQ(b_of(*last_wave), 159u);
    const int32_t b = static_cast<int32_t>(b_of(*slide));
    ASSERT_EQ(b, 160);
    EXPECT_EQ(rows(slide->screen, 0, 35), rows(bg, 160, 35));
    EXPECT_EQ(slide->screen, curtain_over(rows(bg, 160, 200), logo, 480, 35, 200));

    // Phase 2's last frame (b = 199): background rows 199..398, the curtain's top at row 74.
    const Watch::Write* last_slide = nullptr;
    size_t frames = 0;
    for (const Watch::Write& x : w.writes) {
        if (in_phase_2(x)) last_slide = &x;
        if (w.is_frame(x)) ++frames;
    }
    ASSERT_EQ(b_of(*last_slide), 199u);
    EXPECT_EQ(w.last_frame, curtain_over(rows(bg, 199, 200), logo, 597, 74, 200));
    EXPECT_EQ(last_slide->time, w.writes[frames - 1].time);
}

TEST(WaveCurtain, ColourPulseRunsUpAndDownOncePerFrame) {
    const CurtainRun& run = curtain_run();
    const Watch& w = run.watch;
    std::vector<SceneRecord::Dac> pulse;
    for (size_t i = 512; i < w.dac.size(); ++i) pulse.push_back(w.dac[i]);
    size_t frames = 0;
    for (const Watch::Write& x : w.writes) frames += w.is_frame(x) ? 1 : 0;
    ASSERT_EQ(pulse.size(), frames) << "one pulse write per frame of phases 1 and 2";
    ASSERT_GT(pulse.size(), 127u);

    int32_t s = 0, a = 1;
    for (size_t k = 0; k < pulse.size(); ++k) {
        const SceneRecord::Dac& d = pulse[k];
        ASSERT_EQ(d.index, 255);
        // The frame's reading b comes after its pulse write.
        ASSERT_LE(d.time, w.writes[k].last_reading_time) << "frame " << k;
        if (k > 0) {
            ASSERT_GT(d.time, w.writes[k - 1].time) << "frame " << k;
        }
        ASSERT_EQ(std::vector<int>({d.r, d.g, d.b}), std::vector<int>({s, s / 2, s / 2}));
        s += a;
        if (s == 0 || s == 63) a = -a;
    }
    EXPECT_EQ(std::vector<int>({pulse[63].r, pulse[63].g, pulse[63].b}), std::vector<int>({63, 31, 31}));
    EXPECT_EQ(std::vector<int>({pulse[126].r, pulse[126].g, pulse[126].b}), std::vector<int>({0, 0, 0}));

    // Phase 2's pulse also went into the palette object: its entry 255 holds the last one,
    // everything else is still the ruvo palette.
    Bytes expected = run.ruvo_palette;
    expected[765] = pulse.back().r;
    expected[766] = pulse.back().g;
    expected[767] = pulse.back().b;
    EXPECT_EQ(run.current_after, expected);
}

TEST(WaveCurtain, FreezesTheCurtainIntoTheLogoAndMeltsTheBottomRows) {
    const CurtainRun& run = curtain_run();
    const Watch& w = run.watch;
    const Bytes& bg = run.ruvo;
    const Bytes frozen = frozen_curtain(run.logo);

    EXPECT_EQ(run.logo_after, frozen) << "the logo's pixels hold the frozen curtain";
    EXPECT_EQ(rows(frozen, 0, 75), Bytes(75 * 320, 0));

    // Phase 4's frames, each with its reading t and its starting angle P.
    std::vector<const Watch::Write*> melt;
    for (const Watch::Write& x : w.writes) {
        if (x.offset == kBottomOffset) melt.push_back(&x);
    }
    ASSERT_GE(melt.size(), 3u);
    const Watch::Write& end = *melt.back();
    melt.pop_back();
    EXPECT_EQ(end.count, kBottomBytes);
    for (size_t k = 0; k < melt.size(); ++k) {
        ASSERT_EQ(melt[k]->count, kBottomBytes);
        if (k > 0) {
            ASSERT_EQ(melt[k]->reading_count, 1u) << "one reading per frame";
        }
    }
    EXPECT_EQ(melt.front()->from_end(0), 0u);
    EXPECT_EQ(melt.back()->from_end(0), 63u);
    EXPECT_EQ(end.from_end(0), 64u);

    // t = 0: the frozen curtain undistorted over the bare background, row 199 bare.
    const Bytes& at_0 = melt.front()->screen;
    ASSERT_FALSE(at_0.empty());
    for (int32_t i = 145; i < 199; ++i) {
        EXPECT_EQ(rows(at_0, i, 1), over(rows(bg, 200 + i, 1), rows(frozen, i, 1))) << "row " << i;
    }
    EXPECT_EQ(rows(at_0, 199, 1), rows(bg, 399, 1));

    // A later frame: rows ripple by e and shift sideways by d, both of amplitude t.
    int32_t p = 0;
    const Watch::Write* late = nullptr;
    for (const Watch::Write* x : melt) {
        if (!x->screen.empty() && x->from_end(0) >= 40) {
            late = x;
            break;
        }
        p += static_cast<int32_t>(x->from_end(0));
    }
    ASSERT_NE(late, nullptr);
    const int32_t t = static_cast<int32_t>(late->from_end(0));
    int32_t u = p, v = p, left = 0, right = 0;
    for (int32_t i = 145; i < 199; ++i) {
        u += t;
        const int32_t e = i + sine_table[u % 360] * t / 127;
        const int32_t d = sine_table[v % 360] * t / 127;
        v += t;
        Bytes expected = rows(bg, 200 + i, 1);
        if (e < 200) {
            for (int32_t j = 0; j < 320; ++j) {
                const uint8_t px = frozen[e * 320 + j];
                if (px != 0 && j + d >= 0 && j + d < 320) expected[j + d] = px;
            }
        }
        ASSERT_EQ(rows(late->screen, i, 1), expected) << "row " << i << " t " << t;
        // What a shift pushes past one side is lost; the other side keeps the background.
        if (d < 0 && e < 200) {
            ++left;
            EXPECT_EQ(Bytes(late->screen.begin() + i * 320 + 320 + d, late->screen.begin() + i * 320 + 320),
                      Bytes(bg.begin() + (200 + i) * 320 + 320 + d, bg.begin() + (200 + i) * 320 + 320));
        }
        if (d > 0 && e < 200) {
            ++right;
            EXPECT_EQ(Bytes(late->screen.begin() + i * 320, late->screen.begin() + i * 320 + d),
                      Bytes(bg.begin() + (200 + i) * 320, bg.begin() + (200 + i) * 320 + d));
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);

    // The end: rows 0..144 still phase 2's last frame, the bare background below.
    const Bytes& screen = run.screen_after;
    EXPECT_EQ(rows(screen, 0, 145), rows(w.last_frame, 0, 145));
    EXPECT_EQ(rows(screen, 145, 55), rows(bg, 345, 55));
}

// ---------------------------------------------------------------------------------------
// Close-in and inner zoom

namespace {

void prepare_close_in() {
    fresh_machine();
    prepare_ruvo();
    palette.set_all(ruvo_picture.palette);
}

void prepare_inner_zoom() {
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

}  // namespace

TEST(CloseIn, WindowsNarrowOnTheLowerHalfAndTheFadeStartsAtReading26) {
    prepare_close_in();
    const Watch w = watch_scene([] { run_close_in(ruvo_picture); }, keep_first_at({0, 40, 60, 79}, 1));
    expect_windows(w, ruvo_picture.pixels,
                   {{0, 0, 200, 320, 200}, {40, 80, 250, 160, 100}, {60, 120, 275, 80, 50}, {79, 158, 299, 4, 2}},
                   [](const Watch::Write&) { return true; }, 1);
    EXPECT_EQ(w.writes.front().screen, window(ruvo_picture.pixels, 0, 200, 320, 200)) << "rows 200..398 first";

    bool saw_25 = false, saw_26 = false;
    uint32_t steps = 0;
    for (const Watch::Write& x : w.writes) {
        ASSERT_EQ(x.reading_count, 3u);
        const uint32_t fade_reading = x.readings[2];
        EXPECT_EQ(x.dac_writes, fade_reading > 25 ? 256u : 0u) << "fade reading " << fade_reading;
        saw_25 = saw_25 || fade_reading == 25;
        saw_26 = saw_26 || fade_reading == 26;
        steps += x.dac_writes / 256;
    }
    EXPECT_TRUE(saw_25);
    EXPECT_TRUE(saw_26);
    EXPECT_EQ(w.stores, std::vector<uint32_t>{0});
    EXPECT_LT(w.writes.back().readings[0], 80u);
    EXPECT_GE(steps, 63u) << "enough steps to reach the red from any colour";
    Bytes red(768, 0);
    for (int32_t i = 0; i < 256; ++i) red[3 * i] = 50;
    EXPECT_EQ(palette_bytes(palette.current), red);
    EXPECT_EQ(palette_bytes(palette.target), red);
}

TEST(InnerZoom, ClosesInWithTheFadeThenWidensToNaturalSize) {
    prepare_inner_zoom();
    const Watch w = watch_scene(
        [] { run_inner_zoom(inner_picture); },
        [](const Watch& watch, const Watch::Write& p) {
            if (p.stores == 1) return keep_first_at({0, 63}, 1)(watch, p);
            return keep_first_at({1, 40, 80}, p.readings.size() == 2 ? 1 : 0)(watch, p);
        });
    const Bytes& pic = inner_picture.pixels;
    auto closing = [](const Watch::Write& x) { return x.stores == 1; };
    auto widening = [](const Watch::Write& x) { return x.stores == 2; };
    expect_windows(w, pic, {{0, 30, 19, 260, 162}, {63, 156, 98, 8, 5}}, closing, 1);

    size_t first_widening = 0;
    while (first_widening < w.writes.size() && closing(w.writes[first_widening])) {
        const Watch::Write& x = w.writes[first_widening];
        ASSERT_EQ(x.reading_count, 2u);
        EXPECT_LT(x.readings[0], 64u);
        EXPECT_EQ(x.dac_writes, 256u) << "a fade step every frame";
        ++first_widening;
    }
    ASSERT_LT(first_widening, w.writes.size());
    // The first widening frame follows the test reading of 64, set_all and the store of 1.
    const Watch::Write& cut = w.writes[first_widening];
    ASSERT_EQ(cut.readings.size(), 2u);
    EXPECT_EQ(cut.readings[0], 64u);
    EXPECT_EQ(cut.readings[1], 1u);
    EXPECT_EQ(cut.dac_writes, 256u);
    EXPECT_EQ(cut.screen, window(pic, 158, 99, 4, 2));
    EXPECT_EQ(w.stores, (std::vector<uint32_t>{0, 1}));
    EXPECT_GE(w.store_times[1], w.dac.back().time) << "the clock is set to 1 after set_all";

    for (size_t i = first_widening + 1; i < w.writes.size(); ++i) {
        ASSERT_TRUE(widening(w.writes[i]));
        ASSERT_EQ(w.writes[i].reading_count, 1u);
        EXPECT_EQ(w.writes[i].dac_writes, 0u);
    }
    expect_windows(w, pic, {{40, 80, 50, 160, 100}, {80, 0, 0, 320, 200}},
                   [&](const Watch::Write& x) { return widening(x) && x.readings.size() == 1; }, 0);
    EXPECT_EQ(w.writes.back().readings[0], 80u);
    EXPECT_EQ(w.last_frame, window(pic, 0, 0, 320, 200));

    EXPECT_EQ(palette_bytes(palette.current), palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(palette.target), palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(inner_picture.palette));
}

// A tick falling between two of a frame's readings: the loop's test, the reading the
// window comes from and, in the close-in, the one that decides the fade step.
TEST(CloseInAndInnerZoom, TickBetweenAFramesReadings) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> scene;
        uint32_t test_reading;  // the frame's readings up to the tick are this value
        size_t after;           // the number of readings before the tick
        int32_t x, y, w, h;     // the window of that frame
        const Bytes* source;
    };
    const Case cases[] = {
        {"close-in: k = 0 shows the one pixel at (160, 300)", prepare_close_in, [] { run_close_in(ruvo_picture); }, 79,
         1, 160, 300, 0, 0, &ruvo_picture.pixels},
        {"close-in: the window from 25, a fade step from 26", prepare_close_in, [] { run_close_in(ruvo_picture); }, 25,
         2, 50, 232, 220, 137, &ruvo_picture.pixels},
        {"inner zoom: k stays 1, the 4 x 2 window at (158, 99)", prepare_inner_zoom,
         [] { run_inner_zoom(inner_picture); }, 63, 1, 158, 99, 4, 2, &inner_picture.pixels},
    };
    for (const Case& c : cases) {
        c.prepare();
        bool forced = false;
        const Watch w = watch_scene(
            c.scene,
            [&](const Watch&, const Watch::Write& p) { return forced && p.stores == 1 && p.readings.size() >= 2; },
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
}

// ---------------------------------------------------------------------------------------
// The four scenes in a row, from the picture files

namespace {

struct OpeningRun {
    Watch scene[4];
    Bytes red_at_cut;        // the registers when the close-in ended
    Bytes palette_at_switch; // the palette object's current colours before the inner set_all
};

OpeningRun run_opening(const std::string& ruvo_file, const std::string& logo_file, const std::string& inner_file) {
    fresh_machine();
    load_picture(ruvo_picture, ruvo_file.c_str(), 320, 400);
    load_picture(logo_picture, logo_file.c_str(), 320, 200);
    load_picture(inner_picture, inner_file.c_str(), 320, 200);
    OpeningRun run;
    run.scene[0] = watch_scene([] { run_pull_back_reveal(ruvo_picture); });
    run.scene[1] = watch_scene([] { run_wave_curtain(ruvo_picture); });
    run.scene[2] = watch_scene([] { run_close_in(ruvo_picture); });
    run.red_at_cut.assign(machine().vga.dac, machine().vga.dac + 768);
    Bytes at_switch;
    run.scene[3] = watch_scene([] { run_inner_zoom(inner_picture); }, [&](const Watch&, const Watch::Write& p) {
        if (p.stores == 1) at_switch = palette_bytes(palette.current);
        return false;
    });
    run.palette_at_switch = at_switch;
    return run;
}

}  // namespace

TEST(OpeningScenes, RunFromThePictureFilesAndFadesReachTheirTargets) {
    const std::string plasma = fixture_path("pcx/plasma-320x400.pcx");
    const std::string gradient = fixture_path("pcx/gradient-320x200.pcx");
    Picture logo_file;
    load_picture(logo_file, gradient.c_str(), 320, 200);
    const OpeningRun run = run_opening(plasma, gradient, gradient);

    // The pull-back ends before tick 118, so the curtain really waits.
    EXPECT_LT(run.scene[0].end, run.scene[1].store_times[0]);
    EXPECT_EQ(logo_picture.pixels, frozen_curtain(logo_file.pixels));
    // The close-in's fade has made every register the flat red, so the cut does not show.
    Bytes red(768, 0);
    for (int32_t i = 0; i < 256; ++i) red[3 * i] = 50;
    EXPECT_EQ(run.red_at_cut, red);
    // The inner closing-in's fade reached the picture's palette before set_all.
    EXPECT_EQ(run.palette_at_switch, palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(inner_picture.palette));
    EXPECT_EQ(Bytes(machine().vga.memory, machine().vga.memory + 64000), window(inner_picture.pixels, 0, 0, 320, 200));

    // Missing files give black pictures; the scenes run the same course in the same time.
    const OpeningRun empty = run_opening("/nonexistent/ruvo.spr", "/nonexistent/velk.spr", "/nonexistent/ruvoin.spr");
    EXPECT_EQ(logo_picture.pixels, Bytes(64000, 0));
    EXPECT_EQ(Bytes(machine().vga.memory, machine().vga.memory + 64000), Bytes(64000, 0));
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(empty.scene[s].writes.size(), run.scene[s].writes.size()) << "scene " << s;
        EXPECT_EQ(empty.scene[s].end - empty.scene[s].start, run.scene[s].end - run.scene[s].start) << "scene " << s;
    }
}
