// Seeking in the shared run: a run that replays to T and goes on from there shows and plays
// from T on what a straight run does, with the presses made before T and without those after.
// Also the survey, the scene steps of Page Up / Page Down and the times a player accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/show_run.h"
#include "host/virtual/virtual_host.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000 * kMs;
constexpr uint16_t kSpace = 0x3920;

std::string data_folder() { return (fs::path(BINARY_DIR) / "data").string(); }

// Frames from `from` on, for `span` of machine time at the grid, and every sample from `from` on.
struct Capture {
    std::vector<uint64_t> frame_times;
    std::vector<size_t> frame_hashes;
    std::vector<int16_t> sound;
    VirtualResult result;
};

size_t hash_state(const VgaState& vga) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&vga), sizeof vga));
}

// A run that seeks to `seek_to` (0: a straight run) with `keys` as the presses it replays,
// keeping the frames in [from, from + span) and the samples from `from` on.
Capture capture(uint64_t seek_to, const std::vector<std::pair<uint64_t, uint16_t>>& keys, uint64_t from,
                uint64_t span = 1500 * kMs) {
    Capture c;
    VirtualConfig config;
    config.data_folder = data_folder();
    config.seek_to = seek_to;
    config.keys = keys;
    const uint64_t first_sample = sound_samples_before(from);
    uint64_t samples = sound_samples_before(seek_to);
    config.on_frame = [&](uint64_t t, const VgaState& vga) {
        EXPECT_GE(t, seek_to) << "a frame from before the seek's target";
        if (t < from || t >= from + span) return;
        c.frame_times.push_back(t);
        c.frame_hashes.push_back(hash_state(vga));
    };
    config.on_audio = [&](const int16_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i, ++samples) {
            if (samples >= first_sample) c.sound.insert(c.sound.end(), s + 2 * i, s + 2 * i + 2);
        }
    };
    c.result = run_virtual(config);
    return c;
}

const Survey& survey() {
    static const Survey s = [] {
        VirtualConfig config;
        config.data_folder = data_folder();
        config.seek_to = kNever;
        return survey_with([&] { return run_virtual(config); });
    }();
    return s;
}

void expect_same_from(const Capture& seek, const Capture& straight) {
    ASSERT_FALSE(straight.frame_times.empty());
    EXPECT_EQ(seek.frame_times, straight.frame_times);
    EXPECT_TRUE(seek.frame_hashes == straight.frame_hashes) << "the frames differ from the straight run's";
    ASSERT_EQ(seek.sound.size(), straight.sound.size());
    EXPECT_TRUE(seek.sound == straight.sound) << "the samples differ from the straight run's";
    EXPECT_EQ(seek.result.end_time, straight.result.end_time);
    EXPECT_EQ(seek.result.exit_status, straight.result.exit_status);
}

}  // namespace

TEST(Survey, FindsTheSceneStartsTheClosingTheMusicAndTheLengthOfAStraightRun) {
    std::vector<uint64_t> starts;
    uint64_t last_key_test = 0, closing = 0, first_volume = 0;
    VirtualConfig config;
    config.data_folder = data_folder();
    config.trace = [&](const TraceEvent& e) {
        if (e.kind == TraceKind::SceneStart) starts.push_back(e.time);
        if (starts.size() == size_t(kSceneCount) && e.kind == TraceKind::KeyTest) last_key_test = e.time;
        if (e.kind == TraceKind::ScreenWrite && last_key_test > closing) closing = e.time;
        if (e.kind == TraceKind::Volume && first_volume == 0) first_volume = e.time;
    };
    const VirtualResult straight = run_virtual(config);
    const Survey& s = survey();
    ASSERT_TRUE(s.done);
    ASSERT_EQ(starts.size(), size_t(kSceneCount));
    for (int i = 0; i < kSceneCount; ++i) {
        EXPECT_TRUE(s.scene_seen[i]);
        EXPECT_EQ(s.scene_start[i], starts[i]) << kSceneNames[i];
    }
    EXPECT_EQ(s.length, straight.end_time);
    // The closing: the first frame after the finale's last key test, well inside the finale.
    ASSERT_TRUE(s.closing_seen);
    EXPECT_GT(last_key_test, s.scene_start[kSceneCount - 1]);
    EXPECT_EQ(s.closing, closing);
    EXPECT_GT(s.closing, last_key_test);
    EXPECT_LT(s.length - s.closing, 3 * kS);
    // The music's play call comes before its first volume setting, in the start-up.
    ASSERT_TRUE(s.music_played);
    EXPECT_LE(s.music_play, first_volume);
    EXPECT_LT(s.music_play, s.scene_start[0]);
}

TEST(Survey, TheGridInstantsAroundATime) {
    const uint64_t period = frame_time(1, kRefreshHz);
    struct Case {
        uint64_t t, before, after;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, period},
        {period - 1, 0, period},
        {period, period, period},
        {frame_time(2454, kRefreshHz), frame_time(2454, kRefreshHz), frame_time(2454, kRefreshHz)},
        {35 * kS, frame_time(2453, kRefreshHz), frame_time(2454, kRefreshHz)},
        {frame_time(9999, kRefreshHz) + 1, frame_time(9999, kRefreshHz), frame_time(10000, kRefreshHz)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid_at_or_before(c.t), c.before) << c.t;
        EXPECT_EQ(grid_at_or_after(c.t), c.after) << c.t;
    }
}

TEST(Seek, FromTheTargetOnTheFramesAndSamplesAreThoseOfAStraightRun) {
    const Survey& s = survey();
    ASSERT_TRUE(s.done);
    const uint64_t finale = s.scene_start[kSceneCount - 1];
    struct Case {
        const char* what;
        uint64_t at;
        std::vector<std::pair<uint64_t, uint16_t>> keys;
    };
    const Case cases[] = {
        {"in the start-up console", 700 * kMs, {}},
        {"inside the wave curtain", s.scene_start[1] + 4321 * kMs, {}},
        {"inside the flame title", s.scene_start[4] + 17 * kS + 3, {}},
        {"just before the cut to the rotating tiles", s.scene_start[5] - 7 * kMs, {}},
        {"on the cut to the rotating tiles", s.scene_start[5], {}},
        {"just after the cut to the rotating tiles", s.scene_start[5] + 7 * kMs, {}},
        {"inside the plasma", s.scene_start[7] + 9 * kS, {}},
        {"inside the finale, a key pressed before", finale + 1200 * kMs, {{finale + 500 * kMs, kSpace}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Capture straight = capture(0, c.keys, c.at);
        const Capture seek = capture(c.at, c.keys, c.at);
        expect_same_from(seek, straight);
    }
    // The key pressed before the seek still shortened the finale.
    EXPECT_LT(capture(finale + 1200 * kMs, {{finale + 500 * kMs, kSpace}}, s.length).result.end_time, s.length);
}

// A seek backwards: the first run stops where the viewer seeks from; the next replays to the
// target with the presses the first made before it, and forgets those after it.
TEST(Seek, BackwardsKeepsThePressesBeforeTheTargetAndForgetsTheLaterOnes) {
    const Survey& s = survey();
    // A key in the fire waits in the buffer and shortens the finale, as long as it is kept.
    const uint64_t key = s.scene_start[6] + 1 * kS;
    const std::vector<KeyPress> first_run = {{key, kSpace}};
    struct Case {
        const char* what;
        uint64_t target;
        size_t kept;  // presses of the first run the seek keeps
    };
    const Case cases[] = {
        {"back to a scene before the key", s.scene_start[5], 0},
        {"back to the key's own instant", key, 0},
        {"back to just after the key", key + 1 * kMs, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualConfig first;
        first.data_folder = data_folder();
        first.keys = {{key, kSpace}};
        first.stop_at = s.scene_start[7] + 2 * kS;
        ASSERT_TRUE(run_virtual(first).stopped);

        std::vector<std::pair<uint64_t, uint16_t>> kept;
        for (const KeyPress& p : presses_before(first_run, c.target)) kept.emplace_back(p.time, p.code);
        ASSERT_EQ(kept.size(), c.kept);
        const Capture seek = capture(c.target, kept, c.target);
        expect_same_from(seek, capture(0, kept, c.target));
        if (c.kept == 0) {
            EXPECT_EQ(seek.result.end_time, s.length) << "a forgotten key still ended the finale";
        } else {
            EXPECT_LT(seek.result.end_time, s.length) << "the kept key did not end the finale";
        }
    }
}

TEST(Seek, PageUpAndPageDownStepThroughTheScenes) {
    const Survey& s = survey();
    const uint64_t* start = s.scene_start;
    struct Case {
        uint64_t t;
        int step;
        uint64_t target;
    };
    const Case cases[] = {
        {start[4] + 10 * kS, +1, start[5]},
        {start[4] + 10 * kS, -1, start[4]},     // back to the start of the scene playing
        {start[4] + 2 * kS, -1, start[4]},      // 2 s in counts as playing
        {start[4] + 2 * kS - 1, -1, start[3]},  // within the first 2 s: the one before
        {start[4], -1, start[3]},
        {start[0] + 1 * kS, -1, 0},  // before the first scene: the start
        {100 * kMs, -1, 0},
        {100 * kMs, +1, start[0]},      // from the console to the first scene
        {start[9] + kS, +1, s.length},  // past the last: the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scene_step_target(s, c.t, c.step), c.target) << c.t << " ns, step " << c.step;
    }
    EXPECT_EQ(scene_at(s, start[6]), 6);
    EXPECT_EQ(scene_at(s, start[6] - 1), 5);
    EXPECT_EQ(scene_at(s, 0), -1);
}

TEST(Seek, AWhenIsSecondsOrASceneNameWithinTheShow) {
    const Survey& s = survey();
    uint64_t ns = 0;
    std::string reason;
    EXPECT_TRUE(parse_when(s, "plasma-tiles", ns, reason));
    EXPECT_EQ(ns, s.scene_start[7]);
    EXPECT_TRUE(parse_when(s, "12.5", ns, reason));
    EXPECT_EQ(ns, 12'500 * kMs);
    EXPECT_TRUE(parse_when(s, "1:02.5", ns, reason));
    EXPECT_EQ(ns, 62'500 * kMs);
    for (const char* bad : {"nonsense", "1.2.3", "-3", "", "1:75", "-0:10", "1:"}) {
        EXPECT_FALSE(parse_when(s, bad, ns, reason)) << bad;
        EXPECT_NE(reason.find("like 1:30"), std::string::npos) << reason;
    }
    EXPECT_FALSE(parse_when(s, "99999", ns, reason));
    EXPECT_NE(reason.find("beyond the end"), std::string::npos) << reason;
}
