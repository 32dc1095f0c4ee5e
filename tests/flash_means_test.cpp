// The field-mean flash rule against pictures whose answer is known, on both sides of each
// threshold, and its extended rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "display/flash_means.h"

namespace {

struct Colour {
    uint8_t r, g, b;
};

const Colour kBlack{0, 0, 0}, kWhite{255, 255, 255};

// 300 x 150: its fields are 100 x 50, whole periods of the 10 x 10 patterns below.
constexpr int kWidth = 300, kHeight = 150;

using Levels = std::vector<FlashLevel>;

Levels filled(Colour c, int width = kWidth, int height = kHeight) {
    return Levels(static_cast<size_t>(width) * height, flash_level(c.r, c.g, c.b));
}

struct Worst {
    int transitions[2] = {0, 0};
    bool extended[2] = {false, false};
};

Worst analyse(int frames, const std::function<Levels(int)>& frame, int width = kWidth, int height = kHeight) {
    MeanFlashAnalyser a;
    Worst worst;
    for (int j = 0; j < frames; ++j) {
        const MeanFrame f = flash_means_frame(a, frame(j), width, height);
        for (int k = 0; k < 2; ++k) {
            worst.transitions[k] = std::max(worst.transitions[k], f.transitions[k]);
            worst.extended[k] = worst.extended[k] || f.extended[k];
        }
    }
    return worst;
}

// The picture switches between two colours every `every` frames, for `frames` frames.
Worst switching(int every, Colour a, Colour b, int frames = 280) {
    return analyse(frames, [&](int j) { return filled((j / every) % 2 ? b : a); });
}

TEST(FlashMeans, TransitionsOnBothSidesOfEachThreshold) {
    struct Case {
        std::string name;
        int every;
        Colour from, to;
        int general, red;  // the most transitions in any second
    };
    const Case cases[] = {
        // A switch every 24 frames makes 3 in any 70 frames, every 18 frames 4, 12 six, 10 seven.
        {"black/white every 24 frames", 24, kBlack, kWhite, 3, 0},
        {"black/white every 18 frames", 18, kBlack, kWhite, 4, 0},
        {"black/white every 12 frames", 12, kBlack, kWhite, 6, 0},
        {"black/white every 10 frames", 10, kBlack, kWhite, 7, 0},
        // Luminance 0.2122 and 0.3021: a change of 0.09; 0.1413 and 0.2513: 0.11.
        {"a change of 0.09", 4, {129, 129, 129}, {151, 151, 151}, 0, 0},
        {"a change of 0.11", 4, {106, 106, 106}, {138, 138, 138}, 18, 0},
        // 0.7913 and 0.8148 against white: the darker state below 0.8 or not.
        {"darker state 0.79", 4, {230, 230, 230}, kWhite, 18, 0},
        {"darker state 0.81", 4, {233, 233, 233}, kWhite, 0, 0},
        // 320 x R of the linear component: 19.04 and 21.32; luminance below 0.02.
        {"red 19", 4, kBlack, {69, 0, 0}, 0, 0},
        {"red 21", 4, kBlack, {73, 0, 0}, 0, 18},
        // 320 x (R - G - B) = 93, but R / (R + G + B) = 0.79: no saturated red, and luminance
        // 0.11 from black.
        {"a red short of saturated", 4, kBlack, {170, 66, 66}, 18, 0},
    };
    for (const Case& c : cases) {
        const Worst w = switching(c.every, c.from, c.to);
        EXPECT_EQ(w.transitions[kGeneralFlash], c.general) << c.name;
        EXPECT_EQ(w.transitions[kRedFlash], c.red) << c.name;
    }
}

TEST(FlashMeans, AChangeCountsWhereAQuarterOfTheFieldChanged) {
    // In every 10 x 10 square, `changing` pixels switch between black and white every 4 frames
    // and the rest stay grey; the fields' means move by 0.24 or 0.26 each time.
    for (const int changing : {24, 26}) {
        const Worst w = analyse(140, [changing](int j) {
            Levels levels = filled({128, 128, 128});
            const FlashLevel level = (j / 4) % 2 ? flash_level(255, 255, 255) : flash_level(0, 0, 0);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if ((y % 10) * 10 + x % 10 < changing) levels[static_cast<size_t>(y) * kWidth + x] = level;
                }
            }
            return levels;
        });
        EXPECT_EQ(w.transitions[kGeneralFlash], changing == 24 ? 0 : 18) << changing << "% changing";
    }
}

TEST(FlashMeans, RunsAddUpUntilAChangeGoesTheOtherWay) {
    // Two steps up of 0.06 each, with frames between them where too few pixels change for their
    // change to count: one run, one transition each way. Luminance 0, 0.0601 and 0.1195.
    const Colour steps[] = {kBlack, {69, 69, 69}, {97, 97, 97}};
    auto picture = [&](int level, bool speck) {
        Levels levels = filled(steps[level]);
        if (speck) levels[0] = flash_level(255, 255, 255);
        return levels;
    };
    // Up, up, down, down, 12 frames a step (a transition every 24 frames); a speck comes and
    // goes between the steps.
    const int order[] = {0, 1, 2, 1};
    const Worst counted = analyse(280, [&](int j) { return picture(order[(j / 12) % 4], j % 12 == 6); });
    EXPECT_EQ(counted.transitions[kGeneralFlash], 3);
    // A counted change the other way between the two steps ends the run: no transition. Here
    // the middle level moves slightly back halfway (luminance 0.0578 going up, 0.0612 going down).
    const Worst broken = analyse(280, [&](int j) {
        const int step = (j / 12) % 4;
        if (step == 1 && j % 12 >= 6) return filled({68, 68, 68});
        if (step == 3 && j % 12 >= 6) return filled({70, 70, 70});
        return picture(order[step], false);
    });
    EXPECT_EQ(broken.transitions[kGeneralFlash], 0);
}

TEST(FlashMeans, ASlowFadeIsOneTransition) {
    // Black to white over three seconds: its run stays above 0.1 over any second.
    const Worst w = analyse(210, [](int j) {
        const uint8_t v = static_cast<uint8_t>(j * 255 / 209);
        return filled({v, v, v});
    });
    EXPECT_EQ(w.transitions[kGeneralFlash], 1);
}

TEST(FlashMeans, ExtendedRuleFailsFourASecondForFourSecondsOfFive) {
    // Four or five transitions in every second: extended after four seconds of it, not before.
    EXPECT_FALSE(switching(17, kBlack, kWhite, 3 * 70).extended[kGeneralFlash]);
    const Worst six_seconds = switching(17, kBlack, kWhite, 6 * 70);
    EXPECT_TRUE(six_seconds.extended[kGeneralFlash]);
    EXPECT_LE(six_seconds.transitions[kGeneralFlash], 5);
    // Three a second never is; nor is red, which this flicker does not touch.
    EXPECT_FALSE(switching(24, kBlack, kWhite, 10 * 70).extended[kGeneralFlash]);
    EXPECT_FALSE(six_seconds.extended[kRedFlash]);
    EXPECT_TRUE(switching(17, kBlack, {120, 0, 0}, 6 * 70).extended[kRedFlash]);
}

TEST(FlashMeans, APartOfTheScreenIsItsOwnField) {
    // A white square of a field's size switching in the top left: that field counts it, and
    // the whole picture (where it is 11%) would not.
    const Worst w = analyse(140, [](int j) {
        Levels levels = filled(kBlack);
        if ((j / 12) % 2) {
            for (int y = 0; y < kHeight / 3; ++y) {
                std::fill_n(levels.begin() + static_cast<std::ptrdiff_t>(y) * kWidth, kWidth / 3,
                            flash_level(255, 255, 255));
            }
        }
        return levels;
    });
    EXPECT_EQ(w.transitions[kGeneralFlash], 6);
}

TEST(FlashMeans, ANewPixelGridKeepsTheHistory) {
    // A flicker that goes on across a change from 300 x 150 to 600 x 300 is counted as one.
    MeanFlashAnalyser a;
    int most = 0;
    for (int j = 0; j < 140; ++j) {
        const int w = j < 70 ? kWidth : 2 * kWidth, h = j < 70 ? kHeight : 2 * kHeight;
        const MeanFrame f = flash_means_frame(a, filled((j / 12) % 2 ? kWhite : kBlack, w, h), w, h);
        most = std::max(most, f.transitions[kGeneralFlash]);
    }
    EXPECT_EQ(most, 6);
}

}  // namespace
