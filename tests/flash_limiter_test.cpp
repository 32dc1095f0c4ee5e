// The reduced-flashing limiter: still and slow pictures pass unchanged, flicker is held within
// three transitions a second by both flash rules whatever the picture grid, and the red guard's
// colours are no saturated reds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "display/flash_limiter.h"
#include "display/flash_means.h"

namespace {

RgbImage grey(int width, int height, uint8_t v) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, v);
    return image;
}

struct Outcome {
    int most[4] = {};           // in the limiter's pictures: pixel rule general, red, mean rule luminance, red
    bool all_unchanged = true;  // every picture presented as it was given
};

// Counts from frame `settle` on.
Outcome run(int frames, const std::function<RgbImage(int)>& picture, int settle = 0) {
    FlashLimiter limiter;
    FlashAnalyser pixels;
    MeanFlashAnalyser means;
    Outcome r;
    for (int j = 0; j < frames; ++j) {
        const RgbImage shown = picture(j);
        const RgbImage& presented = flash_limit(limiter, static_cast<uint64_t>(j), shown);
        if (presented.rgb != shown.rgb) r.all_unchanged = false;
        const FlashFrame f = flash_analyse(pixels, presented);
        const MeanFrame m = flash_means_frame(means, pixels.levels, presented.width, presented.height);
        if (j < settle) continue;
        for (int k = 0; k < 2; ++k) {
            r.most[k] = std::max(r.most[k], f.transitions[k]);
            r.most[2 + k] = std::max(r.most[2 + k], m.transitions[k]);
        }
    }
    return r;
}

TEST(FlashLimiter, StillAndSlowPicturesPassUnchanged) {
    EXPECT_TRUE(run(140, [](int) { return grey(320, 200, 90); }).all_unchanged);
    // A fade over a second and a half.
    EXPECT_TRUE(run(210, [](int j) { return grey(320, 200, static_cast<uint8_t>(j * 255 / 209)); }).all_unchanged);
}

TEST(FlashLimiter, ACutComesThroughWithinAFraction) {
    // Black, then white from frame 70 on: a flash of the whole screen, held for the onset and
    // then cross-faded in; a third of a second later the picture is the show's own again.
    FlashLimiter limiter;
    for (int j = 0; j < 70 + 24; ++j) {
        const RgbImage shown = grey(320, 200, j < 70 ? 0 : 255);
        const RgbImage& presented = flash_limit(limiter, static_cast<uint64_t>(j), shown);
        if (j == 70) {
            EXPECT_EQ(presented.rgb[0], 0) << "the flash is held back";
        }
        if (j == 70 + 23) {
            EXPECT_EQ(presented.rgb, shown.rgb) << "the cut is through";
        }
    }
}

TEST(FlashLimiter, HoldsFlickerToThreeTransitionsASecond) {
    struct Case {
        const char* name;
        std::function<RgbImage(int)> picture;
        int settle = 0;  // frames the limiter takes to know the flicker, not counted
    };
    const Case cases[] = {
        {"black and white every frame", [](int j) { return grey(320, 200, j % 2 ? 255 : 0); }},
        {"10 Hz on the coarse grid", [](int j) { return grey(320, 400, (j / 4) % 2 ? 255 : 0); }},
        {"dim red at 8 Hz",
         [](int j) {
             RgbImage image = grey(320, 200, 0);
             if ((j / 4) % 2) {
                 for (size_t i = 0; i < image.rgb.size(); i += 3) image.rgb[i] = 170;
             }
             return image;
         }},
        {"a texture made anew each frame",
         [](int j) {
             // Blocks of 8 x 8 of any level, from a fixed sequence of numbers.
             RgbImage image = grey(320, 200, 0);
             uint32_t seed = static_cast<uint32_t>(j) * 2654435761u + 12345;
             for (int by = 0; by < 25; ++by) {
                 for (int bx = 0; bx < 40; ++bx) {
                     seed = seed * 1664525u + 1013904223u;
                     const uint8_t v = static_cast<uint8_t>(seed >> 24);
                     for (int y = 8 * by; y < 8 * by + 8; ++y)
                         std::fill_n(image.rgb.begin() + (static_cast<ptrdiff_t>(y) * 320 + 8 * bx) * 3, 24, v);
                 }
             }
             return image;
         }},
        // Red that swings too slowly for the cross-fade wants the red guard, which sets in when
        // the swings have gone on for a while.
        {"the whole screen from saturated red to blue and back, twice a second",
         [](int j) {
             const double red = 0.5 + 0.5 * std::cos(j * 2 * 3.14159265 * 2 / 70.0863);
             RgbImage image = grey(320, 200, 0);
             for (size_t i = 0; i < image.rgb.size(); i += 3) {
                 image.rgb[i] = static_cast<uint8_t>(255 * red);
                 image.rgb[i + 2] = static_cast<uint8_t>(255 * (1 - red));
             }
             return image;
         },
         70},
    };
    for (const Case& c : cases) {
        const Outcome r = run(420, c.picture, c.settle);
        for (int k = 0; k < 4; ++k) EXPECT_LE(r.most[k], kMeanWarnTransitions - 1) << c.name << ", count " << k;
        EXPECT_FALSE(r.all_unchanged) << c.name;
    }
}

TEST(FlashLimiter, TheRedGuardLeavesNoSaturatedRed) {
    // Every 6-bit colour register value guarded in full: none is a saturated red any more, and
    // colours that were not are as they were.
    int changed = 0;
    for (int r = 0; r < 64; ++r) {
        for (int g = 0; g < 64; g += 3) {
            for (int b = 0; b < 64; b += 3) {
                uint8_t c[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                // Within the guard's margin: R / (R + G + B) at 0.78 or more.
                const uint64_t lr = linear_light(expand_component(c[0])),
                               sum = lr + linear_light(expand_component(c[1])) + linear_light(expand_component(c[2]));
                const bool was = r > 0 && 100 * lr >= 78 * sum;
                guard_red(c, 6, 256);
                const FlashLevel now =
                    flash_level(expand_component(c[0]), expand_component(c[1]), expand_component(c[2]));
                EXPECT_FALSE(now.saturated_red) << r << "," << g << "," << b;
                EXPECT_EQ(c[0], r);
                if (!was) {
                    EXPECT_EQ(c[1], g);
                    EXPECT_EQ(c[2], b);
                }
                changed += was;
            }
        }
    }
    EXPECT_GT(changed, 0);
    // At 8 bits, pure red: it gains as much green as blue, and nothing when the guard is off.
    uint8_t red[3] = {255, 0, 0};
    guard_red(red, 8, 0);
    EXPECT_EQ(red[1], 0);
    guard_red(red, 8, 256);
    EXPECT_GT(red[1], 0);
    EXPECT_EQ(red[1], red[2]);
    EXPECT_FALSE(flash_level(red[0], red[1], red[2]).saturated_red);
}

}  // namespace
