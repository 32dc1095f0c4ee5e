// Ending the show early: a stop inside the start-up and inside every scene unwinds cleanly
// (what it might leave on the heap is for the leak check of the sanitizer build).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/virtual/virtual_host.h"
#include "music/music.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;

std::string data_folder() { return (fs::path(BINARY_DIR) / "data").string(); }

struct Reference {
    std::vector<uint64_t> scene_starts;  // the ten SceneStart times
    uint64_t end_time = 0;
};

const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        VirtualConfig config;
        config.data_folder = data_folder();
        config.trace = [&](const TraceEvent& e) {
            if (e.kind == TraceKind::SceneStart) r.scene_starts.push_back(e.time);
        };
        const VirtualResult result = run_virtual(config);
        r.end_time = result.end_time;
        return r;
    }();
    return ref;
}

}  // namespace

TEST(Stop, AtAnyPointTheRunUnwindsAndLeavesNothingBehind) {
    ASSERT_TRUE(fs::is_regular_file(fs::path(data_folder()) / "intro.mod")) << "no data files in " << data_folder();
    const Reference& ref = reference();
    ASSERT_EQ(ref.scene_starts.size(), 10u);

    // In the dissolve, in the volume ramp, just after each scene started and in its middle, and
    // in the last frame of the finale.
    std::vector<uint64_t> stops = {1'000'000, ref.scene_starts[0] - 500'000'000};
    for (size_t i = 0; i < 10; ++i) {
        const uint64_t end = i + 1 < 10 ? ref.scene_starts[i + 1] : ref.end_time;
        stops.push_back(ref.scene_starts[i] + 1);
        stops.push_back(ref.scene_starts[i] + (end - ref.scene_starts[i]) / 2);
    }
    stops.push_back(ref.end_time - 1);

    for (const uint64_t at : stops) {
        SCOPED_TRACE("stop at " + std::to_string(at) + " ns");
        const size_t descriptors = open_descriptors();
        bool music_was_playing = false;
        VirtualResult result;
        {
            VirtualConfig config;
            config.data_folder = data_folder();
            config.stop_at = at;
            config.on_audio = [&](const int16_t*, size_t) {
                music_was_playing = music_was_playing || music_is_playing();
            };
            result = run_virtual(config);
        }
        EXPECT_TRUE(result.stopped);
        // The clock stands where the operation that met the stop was about to land.
        EXPECT_LT(result.end_time, at + 100'000'000);
        EXPECT_GT(result.end_time + 100'000'000, at);
        EXPECT_FALSE(music_is_playing());
        EXPECT_EQ(music_was_playing, at != stops[0]);
        EXPECT_EQ(open_descriptors(), descriptors);
    }
}
