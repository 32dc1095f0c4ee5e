// Flash analysis of presented pictures: general and red flashes counted frame by frame, the way
// the three-flashes threshold of WCAG 2.x (success criterion 2.3.1) is usually checked.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"

// The method, in integers so that every build counts alike:
// - each pixel's relative luminance from sRGB (the WCAG formula), in units of 1 / 655,360,000;
// - a general transition is a change of at least 0.1 from the pixel's last extreme where the
//   darker of the two states is below 0.8;
// - a red transition is a change of 320 * (R - G - B) (linear components, negative values as 0)
//   of more than 20, where one of the two states is a saturated red, R / (R + G + B) >= 0.8;
// - a field of one third of the picture's width by one third of its height (the 10-degree field
//   of a 4:3 screen: 107 x 67 of 320 x 200), at every position across the picture, makes a
//   transition when at least 25% of its pixels make one in the same direction in the same frame;
//   when both directions reach 25% at once it makes both, a flash in that frame;
// - a transition counts when it goes the other way from the field's last one; a flash is a pair
//   of them; a field fails with more than 3 flashes (7 transitions) in the 70 frames of a second.
constexpr int kFlashWindowFrames = 70;    // one second at 70.0863 frames a second
constexpr int kFlashFailTransitions = 7;  // more than three flashes
constexpr uint32_t kLuminanceOne = 655'360'000;
constexpr uint32_t kLuminanceStep = kLuminanceOne / 10;      // a change of 0.1
constexpr uint32_t kLuminanceDark = kLuminanceOne / 10 * 8;  // the darker state below 0.8
constexpr int32_t kRedStep = 4096;  // 320 * (R - G - B) = 20, with components in units of 1 / 65,536

enum FlashKind { kGeneralFlash = 0, kRedFlash = 1 };

// What the method sees of one pixel.
struct FlashLevel {
    uint32_t luminance = 0;
    int32_t red = 0;  // R - G - B of the linear components, at least 0
    bool saturated_red = false;
};

// A colour's level (8-bit sRGB components).
FlashLevel flash_level(uint8_t r, uint8_t g, uint8_t b);
// An 8-bit sRGB component as linear light, in units of 1 / 65,536 (the WCAG formula, rounded).
uint32_t linear_light(uint8_t c);

// A pixel's history in one kind: the last extreme and the way it went.
struct FlashTrack {
    int32_t extreme = -1;  // -1: nothing seen yet
    int8_t direction = 0;  // +1 rising (the extreme is a maximum), -1 falling, 0 none yet
    bool extreme_red = false;
};

// Moves a track on by one state; returns the transition it makes (+1 brighter, -1 darker, 0).
int flash_track_step(FlashTrack& track, const FlashLevel& level, FlashKind kind);

// Per frame, what the fields did: the most transitions any field counts in the second ending
// at this frame, of those that made one in it, and where that field is.
struct FlashFrame {
    int transitions[2] = {0, 0};
    int field_x[2] = {0, 0};
    int field_y[2] = {0, 0};
};

struct FlashAnalyser {
    int width = 0, height = 0;  // the picture's pixel grid
    int field_width = 0, field_height = 0;
    int fields_across = 0, fields_down = 0;
    std::vector<FlashTrack> tracks[2];  // per pixel
    std::vector<int8_t> field_direction[2];
    std::vector<uint16_t> field_count[2];        // counted transitions in the window
    std::vector<std::vector<uint32_t>> history;  // per frame of the window: field * 2 + kind, per count
    uint64_t frames = 0;
    // Scratch of one frame.
    std::vector<FlashLevel> levels;
    std::vector<int8_t> marks[2];
    std::vector<FlashTrack> next_tracks[2];
    uint32_t mark_totals[2][2] = {};  // per kind, the pixels that get brighter and darker
    std::vector<int32_t> sums[4];
    std::vector<uint8_t> field_moves[2];  // bit 0: at least 25% brighter, bit 1: at least 25% darker
};

// The field of a picture grid: a third of each side, rounded.
int flash_field_size(int pixels);

// Makes the analyser ready for a picture of width x height and starts frame `frames`: a new
// grid carries each pixel's and field's history over from the nearest of the old grid.
void flash_begin_frame(FlashAnalyser& a, int width, int height);
// The levels of a picture of the analyser's grid, into a.levels.
void flash_levels(FlashAnalyser& a, const RgbImage& picture);
// The transitions each pixel would make with a.levels, into a.marks (the tracks as they would
// move on into a.next_tracks).
void flash_pixel_marks(FlashAnalyser& a);
// Gives pixel i another level after flash_pixel_marks, and its marks with it.
void flash_set_level(FlashAnalyser& a, size_t i, const FlashLevel& level);
// Which way each field moves by a.marks, into a.field_moves.
void flash_field_moves(FlashAnalyser& a);
// The transitions a field would add to its count with the moves of this frame.
int flash_added_transitions(const FlashAnalyser& a, FlashKind kind, size_t field);
// Moves every track on by a.levels and every field by a.field_moves, and ends the frame.
FlashFrame flash_commit_frame(FlashAnalyser& a);

// One frame of pictures, the whole way through.
FlashFrame flash_analyse(FlashAnalyser& a, const RgbImage& picture);
