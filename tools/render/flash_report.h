// intro-render's flash check: the presented pictures analysed at every frame of the show's
// grid in the part, and the report per scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/flash_analysis.h"

struct FlashPeak {
    int transitions = 0;
    uint64_t time = 0;          // the frame that ends the worst second
    int x = 0, y = 0;           // the field's corner
    int width = 0, height = 0;  // the picture's grid then
};

struct FlashCheck {
    FlashAnalyser analyser;
    // Per frame of the part where some field counted a transition: its time and the peaks.
    struct Mark {
        uint64_t time;
        FlashPeak peak[2];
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
