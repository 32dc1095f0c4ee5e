// The tune against the show's clock: the composition's table of show times, the order starts
// as libxmp plays the module, the flash on a drum hit, the last chord with the last word, the end
// of the tune with the show, and the sound the show plays: the balance between the ears and the
// rise and fall of its level.
#include <gtest/gtest.h>

#include <xmp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "composition.h"
#include "ear_balance.h"
#include "host/virtual/virtual_host.h"
#include "main/intro.h"
#include "mod_writer.h"
#include "music/music.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMs = 1'000'000;

uint64_t samples_before(uint64_t t) { return (t * uint64_t(kMixRate) + 999'999'999) / 1'000'000'000; }
[[maybe_unused]] double seconds(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

// What the show does in the virtual host, without a key.
struct ShowRun {
    ShowClock clock;
    int scenes_seen = 0;
    uint64_t ramp_end = 0;       // the last step of the volume ramp
    uint64_t fade_start = 0;     // the finale's first step down
    std::vector<int16_t> sound;  // interleaved stereo at kMixRate, as the show plays it
};

const ShowRun& show_run() {
    static const ShowRun run = [] {
        ShowRun r;
        VirtualConfig config;
        config.data_folder = (fs::path(BINARY_DIR) / "data").string();
        std::array<std::array<uint8_t, 3>, 256> dac{};
        bool flash_seen = false;
        std::vector<uint64_t> finale_frames;
        config.trace = [&](const TraceEvent& e) {
            if (e.kind == TraceKind::Volume) {
                if (e.offset == 192 && r.scenes_seen == 0) r.ramp_end = e.time;
                if (e.offset < 192 && r.fade_start == 0 && r.scenes_seen == kSceneCount) r.fade_start = e.time;
            } else if (e.kind == TraceKind::ScreenWrite && r.scenes_seen == kSceneCount && e.count == 64'000) {
                finale_frames.push_back(e.time);
            } else if (e.kind == TraceKind::SceneStart && e.offset < uint32_t(kSceneCount)) {
                r.clock.scene_starts[e.offset] = e.time;
                ++r.scenes_seen;
            } else if (e.kind == TraceKind::Dac && e.offset < 256) {
                dac[e.offset] = {uint8_t(e.count >> 16), uint8_t(e.count >> 8), uint8_t(e.count)};
                // The flash: the moment every register holds the warm white of the flame title.
                if (!flash_seen && r.scenes_seen == 5 && e.offset == 255 &&
                    std::all_of(dac.begin(), dac.end(), [](const auto& c) {
                        return c == std::array<uint8_t, 3>{63, 50, 40};
                    })) {
                    r.clock.flash = e.time;
                    flash_seen = true;
                }
            }
        };
        config.on_audio = [&](const int16_t* frames, size_t count) {
            r.sound.insert(r.sound.end(), frames, frames + 2 * count);
        };
        const VirtualResult result = run_virtual(config);
        r.clock.play_call = music_play_time_ns();
        r.clock.end = result.end_time;
        // The last glyph is drawn on the first of the closing's 100 frames.
        if (finale_frames.size() >= size_t(kFinaleClosingFrames))
            r.clock.last_glyph = finale_frames[finale_frames.size() - size_t(kFinaleClosingFrames)];
        return r;
    }();
    return run;
}

// The module as libxmp plays it from the play call: where each order position starts, and
// which row plays at each sample.
struct Played {
    struct Tick {
        int64_t start;  // samples from the module's first sample
        int order, pattern, row;
    };
    std::vector<Tick> ticks;
    std::vector<int64_t> order_starts;
    int64_t end = 0;  // where libxmp saw the order list wrap

    const Tick& tick_at(int64_t sample) const {
        auto it =
            std::upper_bound(ticks.begin(), ticks.end(), sample, [](int64_t v, const Tick& t) { return v < t.start; });
        return *(it - 1);
    }
};

Played play(const std::vector<uint8_t>& bytes) {
    Played r;
    xmp_context c = xmp_create_context();
    EXPECT_EQ(xmp_load_module_from_memory(c, bytes.data(), static_cast<long>(bytes.size())), 0);
    EXPECT_EQ(xmp_start_player(c, kMixRate, 0), 0);
    xmp_frame_info fi{};
    int64_t at = 0;
    int last_order = -1;
    while (xmp_play_frame(c) == 0) {
        xmp_get_frame_info(c, &fi);
        if (fi.loop_count > 0) break;
        if (fi.pos != last_order) r.order_starts.push_back(at);
        last_order = fi.pos;
        r.ticks.push_back({at, fi.pos, fi.pattern, fi.row});
        at += fi.buffer_size / 4;
    }
    r.end = at;
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return r;
}

const Played& played() {
    static const Played p = play(write_mod(compose_music()));
    return p;
}

// The machine time at which the module's sample n plays: the host starts the module on the
// first sample at or after the play call.
uint64_t machine_time(int64_t n) {
    const uint64_t sample = samples_before(show_run().clock.play_call) + static_cast<uint64_t>(n);
    return sample * 1'000'000'000 / kMixRate;
}

// A change to the show's timing must show here first: the tune is laid out from this table.
// The sync has 50 ms to spare, so a few milliseconds of drift are let through.
TEST(MusicSync, TheShowsClockTableIsWhatTheShowDoes) {
    const ShowRun& run = show_run();
    ASSERT_EQ(run.scenes_seen, kShowScenes);
    const ShowClock& table = show_clock();
    struct Row {
        const char* what;
        uint64_t table, show;
    };
    std::vector<Row> rows = {{"play call", table.play_call, run.clock.play_call},
                             {"flash", table.flash, run.clock.flash},
                             {"last glyph", table.last_glyph, run.clock.last_glyph},
                             {"end", table.end, run.clock.end}};
    for (int i = 0; i < kShowScenes; ++i)
        rows.push_back({kSceneNames[i], table.scene_starts[i], run.clock.scene_starts[i]});
    for (const Row& r : rows) {
        EXPECT_NEAR(seconds(r.table), seconds(r.show), 0.005) << r.what << ": the show now gives " << r.show << " ns";
    }
}

TEST(MusicSync, LibxmpStartsTheOrdersWhereTheLayoutSays) {
    EXPECT_EQ(played().order_starts, music_layout().order_starts);
    EXPECT_EQ(played().end, music_layout().end_sample);
}

TEST(MusicSync, EveryCutFromTheWaveCurtainOnStartsAnOrderPosition) {
    const ShowRun& run = show_run();
    const Played& p = played();
    ASSERT_FALSE(p.order_starts.empty());
    for (int scene = 1; scene < kShowScenes; ++scene) {
        const uint64_t cut = run.clock.scene_starts[scene];
        double nearest = 1e9;
        size_t order = 0;
        for (size_t k = 0; k < p.order_starts.size(); ++k) {
            const double off = seconds(machine_time(p.order_starts[k])) - seconds(cut);
            if (std::abs(off) < std::abs(nearest)) {
                nearest = off;
                order = k;
            }
        }
        EXPECT_LT(std::abs(nearest), 0.050) << kSceneNames[scene] << " at " << seconds(cut) << " s";
        EXPECT_EQ(static_cast<int>(order), music_layout().scene_orders[static_cast<size_t>(scene - 1)])
            << kSceneNames[scene];
        std::printf("%-18s %12.6f  order %2zu at %12.6f  (%+.1f ms)\n", kSceneNames[scene], seconds(cut), order,
                    seconds(machine_time(p.order_starts[order])), nearest * 1000);
    }
}

TEST(MusicSync, TheFlashLandsOnAStrongDrumHit) {
    const ShowRun& run = show_run();
    const int64_t n = static_cast<int64_t>(samples_before(run.clock.flash) - samples_before(run.clock.play_call));
    const Played::Tick& t = played().tick_at(n);
    const ModSong song = compose_music();
    const ModCell& drum = song.patterns[static_cast<size_t>(t.pattern)][static_cast<size_t>(t.row)][kDrumChannel];
    EXPECT_TRUE(drum.sample == kKick || drum.sample == kSnare) << "order " << t.order << " row " << t.row;
    EXPECT_TRUE(drum.effect == 0xC && drum.param >= 54) << "volume " << int(drum.param);
    EXPECT_EQ(t.order, music_layout().flash_order);
    EXPECT_EQ(t.row, 0);
    const double order_start = seconds(machine_time(played().order_starts[static_cast<size_t>(t.order)]));
    std::printf("%-18s %12.6f  order %2d at %12.6f  (%+.1f ms)\n", "flash", seconds(run.clock.flash), t.order,
                order_start, (order_start - seconds(run.clock.flash)) * 1000);
}

// The last word of the finale comes with the tune's last chord: an order starts there.
TEST(MusicSync, TheLastChordComesWithTheLastWord) {
    const ShowRun& run = show_run();
    ASSERT_GT(run.clock.last_glyph, run.clock.scene_starts[kShowScenes - 1]);
    const auto order = static_cast<size_t>(music_layout().last_chord_order);
    ASSERT_LT(order, played().order_starts.size());
    const double chord = seconds(machine_time(played().order_starts[order]));
    EXPECT_NEAR(chord, seconds(run.clock.last_glyph), 0.050);
    std::printf("%-18s %12.6f  order %2zu at %12.6f  (%+.1f ms)\n", "last glyph", seconds(run.clock.last_glyph), order,
                chord, (chord - seconds(run.clock.last_glyph)) * 1000);
}

// RMS against full scale of the show's sound in [from, to) (machine times), both ears or one.
double show_db(uint64_t from, uint64_t to, int ear = -1) {
    const std::vector<int16_t>& sound = show_run().sound;
    const size_t a = samples_before(from), b = std::min(samples_before(to), sound.size() / 2);
    double sum = 0;
    for (size_t i = a; i < b; ++i) {
        for (int e : {0, 1}) {
            if (ear < 0 || ear == e) sum += double(sound[2 * i + size_t(e)]) * sound[2 * i + size_t(e)];
        }
    }
    const double count = double(b - a) * (ear < 0 ? 2 : 1);
    return 10 * std::log10(sum / count / (32768.0 * 32768.0) + 1e-30);
}

// Over the whole show the two ears hear the same level, within 1.5 dB.
TEST(MusicSync, BothEarsAreEquallyLoudOverTheShow) {
    const double left = show_db(0, show_run().clock.end, 0), right = show_db(0, show_run().clock.end, 1);
    EXPECT_LT(std::abs(left - right), 1.5) << "left " << left << " dB, right " << right << " dB";
}

// Between the end of the volume ramp and the finale's fade, 8 s windows a quarter second apart:
// the quietest lies in the break, the loudest in the last theme (the plasma), at least 8 dB above.
TEST(MusicSync, TheBreakDropsAndTheLastThemeIsTheClimax) {
    const ShowRun& run = show_run();
    ASSERT_GT(run.ramp_end, 0u);
    ASSERT_GT(run.fade_start, run.ramp_end);
    constexpr uint64_t kWindow = 8'000 * kMs, kStep = 250 * kMs;
    struct Window {
        uint64_t from = 0;
        double db = 0;
    };
    Window quietest{0, 1e9}, loudest{0, -1e9};
    for (uint64_t t = run.ramp_end; t + kWindow <= run.fade_start; t += kStep) {
        const double db = show_db(t, t + kWindow);
        if (db < quietest.db) quietest = {t, db};
        if (db > loudest.db) loudest = {t, db};
    }
    EXPECT_GE(loudest.db - quietest.db, 8.0)
        << "quietest " << quietest.db << " dB at " << seconds(quietest.from) << " s, loudest " << loudest.db
        << " dB at " << seconds(loudest.from) << " s";
    const auto& starts = run.clock.scene_starts;
    EXPECT_GE(quietest.from, starts[5]) << "the break is the rotating tiles";
    EXPECT_LE(quietest.from + kWindow, starts[6] + kStep);
    EXPECT_GE(loudest.from, starts[7] - kStep) << "the last theme is the plasma";
    EXPECT_LE(loudest.from + kWindow, starts[8] + kStep);
    std::printf("8 s windows: quietest %.2f dB at %.2f s, loudest %.2f dB at %.2f s\n", quietest.db,
                seconds(quietest.from), loudest.db, seconds(loudest.from));
}

// Were the scenes to last otherwise, make-assets would lay the tune out anew from the table:
// longer and shorter scenes, a flash that comes later and a finale of fewer or more words still
// meet order starts.
TEST(MusicSync, AnotherClockGetsATuneLaidOutOnIt) {
    struct Case {
        const char* what;
        int scene;  // from its start on, everything moves by
        int64_t shift_ms;
        int glyphs = 0;  // the finale's, if not the sheet's
    };
    const Case cases[] = {
        {"a longer close-in", 3, 900},  {"a shorter flame title", 5, -2600}, {"a longer fire", 7, 1700},
        {"a shorter plasma", 8, -1100}, {"a finale of 16 glyphs", 0, 0, 16}, {"a finale of 24 glyphs", 0, 0, 24},
    };
    for (const Case& c : cases) {
        ShowClock clock = c.glyphs > 0 ? show_clock_for(c.glyphs) : show_clock();
        const uint64_t from = clock.scene_starts[static_cast<size_t>(c.scene)];
        auto move = [&](uint64_t& t) {
            if (t >= from) t = static_cast<uint64_t>(static_cast<int64_t>(t) + c.shift_ms * int64_t(kMs));
        };
        for (uint64_t& t : clock.scene_starts) move(t);
        move(clock.flash);
        move(clock.last_glyph);
        move(clock.end);
        MusicLayout layout;
        const std::vector<uint8_t> bytes = write_mod(compose_music_for(clock, layout));
        ASSERT_FALSE(bytes.empty()) << c.what;
        const Played p = play(bytes);
        EXPECT_EQ(p.order_starts, layout.order_starts) << c.what;
        const uint64_t zero = samples_before(clock.play_call);
        auto at = [&](size_t order) {
            return seconds((zero + uint64_t(p.order_starts[order])) * 1'000'000'000 / kMixRate);
        };
        for (int scene = 1; scene < kShowScenes; ++scene) {
            const size_t order = static_cast<size_t>(layout.scene_orders[static_cast<size_t>(scene - 1)]);
            EXPECT_NEAR(at(order), seconds(clock.scene_starts[static_cast<size_t>(scene)]), 0.050)
                << c.what << ": " << kSceneNames[scene];
        }
        EXPECT_NEAR(at(static_cast<size_t>(layout.flash_order)), seconds(clock.flash), 0.050) << c.what;
        EXPECT_NEAR(at(static_cast<size_t>(layout.last_chord_order)), seconds(clock.last_glyph), 0.050) << c.what;
        const double end = seconds((zero + uint64_t(p.end)) * 1'000'000'000 / kMixRate);
        EXPECT_GT(end, seconds(clock.end)) << c.what;
        EXPECT_LT(end, seconds(clock.end) + 1.0) << c.what;
    }
}

// Without a key the show fades the music out itself; the tune's own end follows within a second.
TEST(MusicSync, TheTuneEndsWithinASecondAfterTheShow) {
    const double end = seconds(machine_time(played().end));
    EXPECT_GT(end, seconds(show_run().clock.end));
    EXPECT_LT(end, seconds(show_run().clock.end) + 1.0);
}

// Headphones: in every second where either ear hears more than -40 dBFS, the other hears the
// same second within 12 dB of it.
TEST(MusicSync, EverySecondPlaysInBothEars) {
    const std::vector<EarSecond> audible = audible_seconds(show_run().sound, kMixRate);
    EXPECT_GT(audible.size(), 130u);
    for (const EarSecond& s : audible) {
        EXPECT_LT(std::abs(s.left_db - s.right_db), 12.0)
            << "second " << s.second << ": left " << s.left_db << " dB, right " << s.right_db << " dB";
    }
}

}  // namespace
