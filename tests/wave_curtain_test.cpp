// The wave curtain: its wait and flash, the waving and sliding curtain, the pulse, freezing and melting.
#include <gtest/gtest.h>

#include "opening_watch.h"

namespace {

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
                                if (in_phase_1(p))
                                    return w.writes.empty() || (b_of(p) == 80 && b_of(w.writes.back()) != 80);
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
