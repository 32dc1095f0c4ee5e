// The flash analysis against pictures whose answer is known, on both sides of each threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "display/flash_analysis.h"

namespace {

struct Colour {
    uint8_t r, g, b;
};

constexpr double kFps = 70.0863;
const Colour kBlack{0, 0, 0}, kWhite{255, 255, 255};

RgbImage filled(int width, int height, Colour c) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] = c.r;
        image.rgb[i + 1] = c.g;
        image.rgb[i + 2] = c.b;
    }
    return image;
}

void fill_rect(RgbImage& image, int x0, int y0, int w, int h, Colour c) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

// Whether frame j is in the second half of a period of a square wave of `hz` cycles a second.
bool second_half(int j, double hz) { return static_cast<int64_t>(std::floor(j * 2 * hz / kFps)) % 2 == 1; }

struct Worst {
    int general = 0;
    int red = 0;
};

Worst analyse(int frames, const std::function<RgbImage(int)>& frame) {
    FlashAnalyser a;
    Worst worst;
    for (int j = 0; j < frames; ++j) {
        const FlashFrame f = flash_analyse(a, frame(j));
        worst.general = std::max(worst.general, f.transitions[kGeneralFlash]);
        worst.red = std::max(worst.red, f.transitions[kRedFlash]);
    }
    return worst;
}

// Full screen, a square wave between two colours for three seconds.
Worst square_wave(double hz, Colour a, Colour b) {
    return analyse(210, [&](int j) { return filled(320, 200, second_half(j, hz) ? b : a); });
}

struct WaveCase {
    std::string name;
    double hz;
    Colour from, to;
    int general, red;  // the most transitions in any second
};

TEST(FlashAnalysis, SquareWavesOnBothSidesOfEachThreshold) {
    const WaveCase cases[] = {
        {"black/white 3 Hz: six transitions, passes", 3, kBlack, kWhite, 6, 0},
        {"black/white 4 Hz: eight, fails", 4, kBlack, kWhite, 8, 0},
        // Luminance 0.2122 and 0.3021: a change of 0.0899 is no transition.
        {"a change of 0.09", 10, {129, 129, 129}, {151, 151, 151}, 0, 0},
        // 0.1413 and 0.2513.
        {"a change of 0.11", 10, {106, 106, 106}, {138, 138, 138}, 20, 0},
        // 0.7913 against white.
        {"darker state 0.79", 10, {230, 230, 230}, kWhite, 20, 0},
        // 0.8148 against white.
        {"darker state 0.81", 10, {233, 233, 233}, kWhite, 0, 0},
        // Luminance 0.085 only; 320 * R = 128.6.
        {"dim red 170,0,0 at 4 Hz: red only", 4, kBlack, {170, 0, 0}, 0, 8},
        {"dim red 170,0,0 at 3 Hz", 3, kBlack, {170, 0, 0}, 0, 6},
        // 320 * (R - G - B) = 93, but R / (R + G + B) = 0.79 in linear light: no saturated red.
        {"a red short of saturated", 10, kBlack, {170, 66, 66}, 20, 0},
    };
    for (const WaveCase& c : cases) {
        const Worst w = square_wave(c.hz, c.from, c.to);
        EXPECT_EQ(w.general, c.general) << c.name;
        EXPECT_EQ(w.red, c.red) << c.name;
    }
    EXPECT_LT(square_wave(3, kBlack, kWhite).general, kFlashFailTransitions);
    EXPECT_GE(square_wave(4, kBlack, kWhite).general, kFlashFailTransitions);
}

TEST(FlashAnalysis, AreaRuleCountsAQuarterOfTheField) {
    // The field of 320 x 200 is 107 x 67 = 7,169 pixels; a patch of 64 x 27 is 24.1% of it,
    // 64 x 29 is 25.9%.
    EXPECT_EQ(flash_field_size(320), 107);
    EXPECT_EQ(flash_field_size(200), 67);
    EXPECT_EQ(flash_field_size(720), 240);
    EXPECT_EQ(flash_field_size(400), 133);
    for (const auto& [rows, expected] : {std::pair{27, 0}, std::pair{29, 20}}) {
        const int h = rows;  // clang 14 does not capture a structured binding in a lambda
        const Worst w = analyse(140, [&](int j) {
            RgbImage image = filled(320, 200, kBlack);
            if (second_half(j, 10)) fill_rect(image, 200, 120, 64, h, kWhite);
            return image;
        });
        EXPECT_EQ(w.general, expected) << "patch of 64 x " << h;
    }
}

TEST(FlashAnalysis, SlowFadePasses) {
    // Black to white and back over two seconds, three times.
    const Worst w = analyse(420, [](int j) {
        const int phase = j % 140;
        const int level = phase < 70 ? phase * 255 / 69 : (139 - phase) * 255 / 69;
        const uint8_t v = static_cast<uint8_t>(level);
        return filled(320, 200, {v, v, v});
    });
    EXPECT_LE(w.general, 2);
    EXPECT_EQ(w.red, 0);
}

TEST(FlashAnalysis, MovingFineTextureCountsBothWaysAtOnce) {
    // Stripes one pixel wide moving one pixel a frame: every pixel changes each frame, half
    // brighter and half darker. Each way reaches 25% of every field, so each frame is a flash.
    const Worst w = analyse(140, [](int j) {
        RgbImage image = filled(320, 200, kBlack);
        for (int x = j % 2; x < 320; x += 2) fill_rect(image, x, 0, 1, 200, kWhite);
        return image;
    });
    EXPECT_EQ(w.general, 2 * kFlashWindowFrames);
    // The same stripes standing still: nothing.
    EXPECT_EQ(analyse(140,
                      [](int) {
                          RgbImage image = filled(320, 200, kBlack);
                          for (int x = 0; x < 320; x += 2) fill_rect(image, x, 0, 1, 200, kWhite);
                          return image;
                      })
                  .general,
              0);
}

TEST(FlashAnalysis, ANewPixelGridKeepsTheHistory) {
    // A flicker that goes on across a change from 320 x 200 to the text screen's 720 x 400 is
    // counted as one.
    const Worst w = analyse(140, [](int j) {
        const int width = j < 70 ? 320 : 720, height = j < 70 ? 200 : 400;
        return filled(width, height, second_half(j, 4) ? kWhite : kBlack);
    });
    EXPECT_EQ(w.general, 8);
}

}  // namespace
