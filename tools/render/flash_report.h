// intro-render's flash check: the presented pictures analysed at every frame of the show's
// grid in the part by the pixel rule, the field-mean rule and the pattern rule, and the report
// per scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/flash_analysis.h"
#include "display/flash_means.h"
#include "display/pattern_check.h"

// The worst second of one count in a part: how many, when, and the field (in pixels of the
// picture's grid then).
struct FlashPeak {
    int transitions = 0;
    uint64_t time = 0;  // the frame that ends the second
    int x = 0, y = 0, width = 0, height = 0;
    int grid_width = 0, grid_height = 0;
};

// The counts the report follows, in this order: the pixel rule's general and red, the mean
// rule's luminance and red.
enum FlashCount { kPixelGeneral = 0, kPixelRed, kMeanLuminance, kMeanRed, kFlashCounts };

struct FlashCheck {
    FlashAnalyser analyser;
    MeanFlashAnalyser means;
    PatternCheck pattern;
    // Per frame of the part where something counted: its time, the counts' peaks, whether a
    // field met the extended rule (luminance, red) and whether the picture holds a harmful pattern.
    struct Mark {
        uint64_t time;
        FlashPeak peak[kFlashCounts];
        bool extended[2];
        FlashPeak extended_field[2];
        bool pattern;
    };
    std::vector<Mark> marks;
    // With the limiter: per frame, its time and the sum of the differences of the 8-bit
    // components from the show's own picture, and their number.
    struct Change {
        uint64_t time;
        uint64_t sum, count;
    };
    std::vector<Change> changes;
    uint64_t frames = 0;
    uint64_t first_time = 0, last_time = 0;
};

// One presented picture; `own`, when given, is the show's own picture it was made from.
void flash_check_frame(FlashCheck& check, uint64_t time, const RgbImage& picture, const RgbImage* own);

// Scene starts as the run saw them: (time, index into kSceneNames), in order.
using SceneStarts = std::vector<std::pair<uint64_t, int>>;

// The report's text; `passed` tells the verdict.
std::string flash_report_text(const FlashCheck& check, const SceneStarts& scenes, bool reduced, bool& passed);
