// The reduced-flashing limiter: still and slow pictures pass unchanged, flicker is held to two
// flashes a second, whatever the picture grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "display/flash_limiter.h"

namespace {

RgbImage grey(int width, int height, uint8_t v) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, v);
    return image;
}

struct Outcome {
    int most_general = 0, most_red = 0;  // in the limiter's pictures, by the analysis
    bool all_unchanged = true;           // every picture presented as it was given
};

Outcome run(int frames, const std::function<RgbImage(int)>& picture) {
    FlashLimiter limiter;
    FlashAnalyser check;
    Outcome r;
    for (int j = 0; j < frames; ++j) {
        const RgbImage shown = picture(j);
        const RgbImage& presented = flash_limit(limiter, shown);
        if (presented.rgb != shown.rgb) r.all_unchanged = false;
        const FlashFrame f = flash_analyse(check, presented);
        r.most_general = std::max(r.most_general, f.transitions[kGeneralFlash]);
        r.most_red = std::max(r.most_red, f.transitions[kRedFlash]);
    }
    return r;
}

TEST(FlashLimiter, StillAndSlowPicturesPassUnchanged) {
    EXPECT_TRUE(run(140, [](int) { return grey(320, 200, 90); }).all_unchanged);
    // A fade over a second and a half, and a step once a second.
    EXPECT_TRUE(run(210, [](int j) { return grey(320, 200, static_cast<uint8_t>(j * 255 / 209)); }).all_unchanged);
    EXPECT_TRUE(run(210, [](int j) { return grey(320, 200, (j / 70) % 2 ? 255 : 0); }).all_unchanged);
}

TEST(FlashLimiter, HoldsFlickerToTwoFlashesASecond) {
    struct Case {
        const char* name;
        int width, height;
        std::function<RgbImage(int)> picture;
    };
    const Case cases[] = {
        {"black and white every frame", 320, 200, [](int j) { return grey(320, 200, j % 2 ? 255 : 0); }},
        {"10 Hz on the coarse grid", 320, 400, [](int j) { return grey(320, 400, (j / 4) % 2 ? 255 : 0); }},
        {"dim red at 8 Hz", 320, 200,
         [](int j) {
             RgbImage image = grey(320, 200, 0);
             if ((j / 4) % 2) {
                 for (size_t i = 0; i < image.rgb.size(); i += 3) image.rgb[i] = 170;
             }
             return image;
         }},
        {"text grid, half the screen", 720, 400,
         [](int j) {
             RgbImage image = grey(720, 400, 0);
             if (j % 3 == 0) std::fill(image.rgb.begin(), image.rgb.begin() + image.rgb.size() / 2, uint8_t{255});
             return image;
         }},
    };
    for (const Case& c : cases) {
        const Outcome r = run(210, c.picture);
        EXPECT_LE(r.most_general, kLimiterTransitions) << c.name;
        EXPECT_LE(r.most_red, kLimiterTransitions) << c.name;
        EXPECT_FALSE(r.all_unchanged) << c.name;
    }
}

}  // namespace
