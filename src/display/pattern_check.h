// The pattern rule: a regular pattern of light and dark shapes over a large part of the
// screen, held for half a second, as broadcast guidelines name harmful spatial patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "display/flash_analysis.h"

// The method, per picture:
// - the pixels are split into lighter and darker parts at the threshold that best separates
//   the picture's relative luminances (Otsu's: the largest variance between the two parts, over
//   256 steps from the darkest pixel to the lightest, so that the contrast does not matter);
// - each connected region of either part (4-neighbours) of at least kPatternLeastArea of the
//   picture is a stripe; stripes are of one shape when their bounding boxes are within
//   kPatternSizeSlack of each other's width and height and their areas within kPatternAreaSlack;
// - the picture is harmful when at least kPatternStripes stripes of one shape have a bounding
//   rectangle over kPatternCover of the picture and the lighter parts in that rectangle have a
//   mean relative luminance of at least kPatternLight;
// - the rule fails when each of the last kPatternFrames pictures (half a second) is harmful.
constexpr int kPatternStripes = 6;
constexpr int kPatternFrames = kFlashWindowFrames / 2;
constexpr uint32_t kPatternLight = kLuminanceOne / 4;  // 0.25
constexpr int kPatternCoverPercent = 25;
constexpr int kPatternLeastAreaPerMille = 2;  // 0.2% of the picture
constexpr int kPatternSizeSlackPercent = 15;
constexpr int kPatternAreaSlackPercent = 15;

// A connected region of one part: its area and bounding box (inclusive).
struct PatternRegion {
    int32_t area = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint8_t lighter = 0;
};

// What one picture holds: its largest group of stripes of one shape.
struct PatternFinding {
    int stripes = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the group's bounding rectangle
    uint32_t light = 0;                       // mean relative luminance of its lighter parts
    bool harmful = false;
};

struct PatternCheck {
    int run = 0;  // harmful pictures in a row, up to this one
    // Scratch of one picture.
    std::vector<uint8_t> lighter;
    std::vector<int32_t> label, index;
    std::vector<PatternRegion> regions, stripes;
};

// The largest group of stripes of one shape in a picture's levels (width x height).
PatternFinding find_pattern(PatternCheck& check, const std::vector<FlashLevel>& levels, int width, int height);

// One frame of the rule: the finding, and whether the rule fails at this frame.
bool pattern_frame(PatternCheck& check, const std::vector<FlashLevel>& levels, int width, int height,
                   PatternFinding& finding);
