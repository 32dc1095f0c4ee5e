// Reduced flashing on the show itself: what a run with the limiter presents in the scenes it
// treats still looks like the show (no seams, most of the contrast), and it depends only on the
// last pictures, so that a seek replays just those.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/flash_limiter.h"
#include "host/show_run.h"
#include "host/virtual/virtual_host.h"
#include "main/intro.h"

namespace {

const std::string kData = std::string(BINARY_DIR) + "/data";

uint64_t grid_index(uint64_t time) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(time) * kRefreshHz / 1e9));
}

// The scenes by their place in the show.
enum Scene { kRotatingTiles = 5, kLowResFire = 6, kPlasmaTiles = 7, kTextScroller = 9 };

// A limiter fed from `lead` frames before the part's start.
struct Fed {
    FlashLimiter* limiter;
    uint64_t lead;
};

// Runs the show up to the end of scene `last` and hands each grid frame from the start of
// scene `first` on to `each`, with the show's own picture, the scene it is in and the time
// since that scene's start, after feeding it to the limiters that have started.
void run_part(int first, int last, const std::vector<Fed>& limiters,
              const std::function<void(const RgbImage&, int, uint64_t)>& each) {
    VirtualConfig config;
    config.data_folder = kData;
    // The scene starts first, from a run without pictures.
    std::vector<uint64_t> starts(kSceneCount + 1, UINT64_MAX);
    config.trace = [&](const TraceEvent& e) {
        if (e.kind == TraceKind::SceneStart && e.offset < uint32_t(kSceneCount) && starts[e.offset] == UINT64_MAX)
            starts[e.offset] = e.time;
    };
    const VirtualResult survey = run_virtual(config);
    starts[kSceneCount] = survey.end_time;
    const uint64_t from = starts[first], to = starts[last + 1], from_frame = grid_index(from);
    config.trace = nullptr;
    config.stop_at = to;
    RgbImage native;
    config.on_grid = [&](uint64_t t, const VgaState& vga) {
        const uint64_t n = grid_index(t);
        bool rendered = false;
        for (const Fed& f : limiters) {
            if (n + f.lead < from_frame) continue;
            if (!rendered) render_native(vga, native, cursor_phase_on(t));
            rendered = true;
            flash_limit(*f.limiter, n, native);
        }
        if (t < from) return;
        if (!rendered) render_native(vga, native, cursor_phase_on(t));
        int scene = first;
        while (scene < last && starts[scene + 1] <= t) ++scene;
        each(native, scene, t - starts[scene]);
    };
    run_virtual(config);
}

double luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

double luma_deviation(const RgbImage& image) {
    double sum = 0, squares = 0;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
        const double y = luma(&image.rgb[3 * i]);
        sum += y;
        squares += y * y;
    }
    const double mean = sum / static_cast<double>(n);
    return std::sqrt(std::max(0.0, squares / static_cast<double>(n) - mean * mean));
}

// Per 8 x 8 block: the mean luma, and the mean |a - b| of the luma of two pictures.
std::vector<double> block_means(const RgbImage& image) {
    const int across = image.width / 8, down = image.height / 8;
    std::vector<double> means(static_cast<size_t>(across) * down, 0);
    for (int y = 0; y < down * 8; ++y) {
        for (int x = 0; x < across * 8; ++x)
            means[static_cast<size_t>(y / 8) * across + x / 8] +=
                luma(&image.rgb[(static_cast<size_t>(y) * image.width + x) * 3]) / 64;
    }
    return means;
}

std::vector<double> block_differences(const RgbImage& a, const RgbImage& b) {
    const int across = a.width / 8, down = a.height / 8;
    std::vector<double> d(static_cast<size_t>(across) * down, 0);
    for (int y = 0; y < down * 8; ++y) {
        for (int x = 0; x < across * 8; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            d[static_cast<size_t>(y / 8) * across + x / 8] += std::abs(luma(&a.rgb[i]) - luma(&b.rgb[i])) / 64;
        }
    }
    return d;
}

// Whether a picture has a seam between what the mode changes and what it leaves: a straight
// run of 6 neighbouring pairs of blocks, both moving in the show's own pictures (a mean change
// of more than 8 levels of luma from the frame before), the mode's change under 5 on one side
// and above 20 on the other.
bool has_seam(const std::vector<double>& moved, const std::vector<double>& change, int across, int down) {
    auto seam_pair = [&](size_t a, size_t b) {
        if (moved[a] <= 8 || moved[b] <= 8) return false;
        return (change[a] < 5 && change[b] > 20) || (change[b] < 5 && change[a] > 20);
    };
    for (int x = 0; x + 1 < across; ++x) {  // pairs side by side, runs down a column boundary
        int run = 0;
        for (int y = 0; y < down; ++y) {
            run = seam_pair(static_cast<size_t>(y) * across + x, static_cast<size_t>(y) * across + x + 1) ? run + 1 : 0;
            if (run >= 6) return true;
        }
    }
    for (int y = 0; y + 1 < down; ++y) {  // pairs one above the other, runs along a row boundary
        int run = 0;
        for (int x = 0; x < across; ++x) {
            run = seam_pair(static_cast<size_t>(y) * across + x, static_cast<size_t>(y + 1) * across + x) ? run + 1 : 0;
            if (run >= 6) return true;
        }
    }
    return false;
}

TEST(ReducedFlashing, KeepsTheShowsLookWhereItActs) {
    // The scenes the mode works on most: the tiles, the fire, the plasma, the scroller.
    const std::pair<int, int> parts[] = {{kRotatingTiles, kPlasmaTiles}, {kTextScroller, kTextScroller}};
    for (const auto& [first, last] : parts) {
        FlashLimiter limiter;
        std::vector<double> previous;
        int seams = 0, frames = 0;
        // Per scene and second from its start: the sums of the per-frame luma deviations.
        struct Second {
            double own = 0, presented = 0;
            int frames = 0;
        };
        std::vector<std::vector<Second>> seconds(kSceneCount);
        run_part(first, last, {{&limiter, kLimiterHistoryFrames}}, [&](const RgbImage& own, int scene, uint64_t since) {
            const RgbImage& presented = limiter.picture;
            const std::vector<double> means = block_means(own);
            if (previous.size() == means.size()) {
                std::vector<double> moved(means.size());
                for (size_t i = 0; i < means.size(); ++i) moved[i] = std::abs(means[i] - previous[i]);
                seams += has_seam(moved, block_differences(own, presented), own.width / 8, own.height / 8);
            }
            previous = means;
            ++frames;
            const size_t s = since / 1'000'000'000;
            if (seconds[scene].size() <= s) seconds[scene].resize(s + 1);
            seconds[scene][s].own += luma_deviation(own);
            seconds[scene][s].presented += luma_deviation(presented);
            ++seconds[scene][s].frames;
        });
        EXPECT_GT(frames, 500);
        EXPECT_EQ(seams, 0) << "frames with a seam from scene " << kSceneNames[first];
        // Two thirds of the luma's spread everywhere the show's is above 10, but in the fire's
        // first second, which opens on a full-screen strobe the mode holds back.
        for (int scene = first; scene <= last; ++scene) {
            for (size_t s = 0; s < seconds[scene].size(); ++s) {
                const Second& second = seconds[scene][s];
                if (second.frames == 0 || second.own / second.frames <= 10) continue;
                const double least = scene == kLowResFire && s == 0 ? 0.45 : 2.0 / 3;
                EXPECT_GE(second.presented / second.own, least)
                    << kSceneNames[scene] << ", second " << s << ": luma deviation " << second.presented / second.frames
                    << " against " << second.own / second.frames;
            }
        }
    }
}

TEST(ReducedFlashing, DependsOnlyOnTheLastPictures) {
    // A limiter fed from three histories before a scene and one that starts one history before
    // it present the same pictures from the scene's start: in the tiles, the fire and the plasma.
    for (const int scene : {kRotatingTiles, kLowResFire, kPlasmaTiles}) {
        FlashLimiter long_run, short_run;
        int frames = 0, differing = 0;
        run_part(scene, scene, {{&long_run, 3 * kLimiterHistoryFrames}, {&short_run, kLimiterHistoryFrames}},
                 [&](const RgbImage&, int, uint64_t) {
                     ++frames;
                     differing += long_run.picture.rgb != short_run.picture.rgb;
                 });
        EXPECT_GT(frames, 500) << kSceneNames[scene];
        EXPECT_EQ(differing, 0) << kSceneNames[scene];
    }
}

}  // namespace
