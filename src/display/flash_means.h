// The field-mean flash rule: each field's mean luminance and mean red followed from frame to
// frame, as photosensitivity analysers of broadcast video count flashes; with its extended rule.
#pragma once

#include <cstdint>
#include <vector>

#include "display/flash_analysis.h"

// The method, per field and for luminance and red apart, in integers:
// - a field is a third of the picture's width by a third of its height (flash_field_size), at
//   33 x 33 positions evenly spread over the picture (k / 32 of the room left, rounded), and the
//   whole picture is one more;
// - a frame's change of the field's mean from the frame before counts when at least 25% of the
//   field's pixels changed that measure at all; otherwise it counts 0, which does not end a run;
// - a run is the changes since the last one that went the other way, summed over at most the
//   last kFlashWindowFrames of them; it makes one transition when its sum reaches 0.1 in
//   luminance (where the darker of the two frames' means is below 0.8) or 20 in red (320 x
//   (R - G - B) of the linear components, counted only where R / (R + G + B) >= 0.8), and makes
//   another only after its sum has fallen below that again;
// - a field warns with kMeanWarnTransitions or more in the 70 frames of a second and fails with
//   more than 6; it fails the extended rule when it counts 4 to 6 in a second and did so in
//   kExtendedFrames of the last kExtendedWindowFrames frames (4 s of any 5 s).
constexpr int kMeanFieldSteps = 32;  // positions per side: kMeanFieldSteps + 1
constexpr int kMeanWarnTransitions = 4;
constexpr int kMeanFailTransitions = 7;
constexpr int kExtendedWindowFrames = 5 * kFlashWindowFrames;
constexpr int kExtendedFrames = 4 * kFlashWindowFrames;
constexpr int64_t kRedMeanStep = int64_t{kRedStep} << 8;  // 20, in the red means' units

// A field's run in one measure.
struct MeanTrack {
    int64_t mean = -1;  // the last frame's mean; -1: none yet
    int64_t run = 0;    // the run's sum
    int run_frames = 0;
    int32_t changes[kFlashWindowFrames] = {};  // the run's counted changes, a ring by frame
};

// Per frame: the most transitions any field counts in the second ending here, and which
// field (an index into MeanFlashAnalyser::fields); whether a field fails the extended rule.
struct MeanFrame {
    int transitions[2] = {0, 0};
    int field[2] = {0, 0};
    bool extended[2] = {false, false};
    int extended_field[2] = {0, 0};
};

struct MeanFlashAnalyser {
    int width = 0, height = 0;
    // The field edges cut the picture into cells; a field is a rectangle of whole cells.
    struct Field {
        int x = 0, y = 0, width = 0, height = 0;  // in pixels
        int cell_x0 = 0, cell_x1 = 0, cell_y0 = 0, cell_y1 = 0;
    };
    std::vector<Field> fields;
    std::vector<int> column_cell, row_cell;
    int cells_across = 0, cells_down = 0;
    std::vector<uint32_t> previous[2];  // per pixel, the last frame's measures
    std::vector<MeanTrack> tracks[2];   // per field
    std::vector<uint8_t> counted[2];    // per field, kFlashWindowFrames frames of transitions
    std::vector<uint16_t> count[2];     // per field, transitions in the last second
    std::vector<uint8_t> busy[2];       // per field, kExtendedWindowFrames frames of 4 to 6 a second
    std::vector<uint16_t> busy_count[2];
    uint64_t frames = 0;
    // Scratch of one frame: per cell, the sums of the measures and of the pixels that changed.
    std::vector<uint64_t> sums[2], changed[2];
};

// A measure of one pixel: its relative luminance (units of 1 / kLuminanceOne), or its red,
// R - G - B (units of 1 / 65,536) where it is a saturated red and 0 elsewhere.
inline uint32_t mean_measure(const FlashLevel& level, FlashKind kind) {
    if (kind == kGeneralFlash) return level.luminance;
    return level.saturated_red ? static_cast<uint32_t>(level.red) : 0;
}

// One frame of levels (flash_levels of the picture, width x height); a new picture grid keeps
// each field's history, the positions being the same parts of the screen.
MeanFrame flash_means_frame(MeanFlashAnalyser& a, const std::vector<FlashLevel>& levels, int width, int height);
