// The reduced-flashing mode: a limiter on the presented pictures that keeps every field of the
// screen within three transitions a second by the flash rules, dims regular patterns, and
// leaves alone what does not flicker. What it presents for a frame depends only on the show's
// pictures of the last kLimiterHistoryFrames frames, so that a seek replays just those.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "display/flash_analysis.h"
#include "display/pattern_check.h"

// How the limiter works, per frame n of the show's frame grid:
// - the watch: a sparse grid of samples of the show's picture, in kLimiterBlocks x
//   kLimiterBlocks blocks, a field being kLimiterFieldBlocks x kLimiterFieldBlocks of them. A
//   field is busy when a quarter of its samples jump by most of a flash in a frame; the picture
//   storms when most of it does (a texture made anew each frame). The fields' mean luminance and
//   red are followed for their swings (moves of most of a flash's size from the last extreme
//   the other way) over the last second;
// - the cross-fade: from a busy frame on, for half a second, the picture is a cross-fade
//   between keyframes, the show's pictures at every kFadeFrames-th grid index: flicker and
//   boiling texture become a steady flow, each pixel moving one way between two keyframes. In a
//   storm a keyframe is the picture of its kFadeFrames closest to the fields' recent means. When
//   the cross-fade sets in on a flash of the whole screen it holds what was presented before
//   for kLimiterOnsetFrames, then goes on from the closest picture;
// - the mean correction: where some field's mean swung three times in a second, each field is
//   brought toward the median of its presented means of the last kLimiterMeanFrames by a gain on
//   all of its components (so no colour changes), smooth across the screen;
// - the red guard: where a red picture swings in red slowly, as the cross-fade cannot smooth,
//   the saturated reds become slightly paler, just below the saturated-red ratio, for at least
//   kLimiterGuardFrames;
// - the pattern dimming: where the presented picture holds a regular pattern (many stripes of one
//   shape) with light parts, its tone curve brings the light parts' mean relative luminance
//   below 0.23, keeping most of the contrast.
// The stages set in within a frame or two and wear off over half a second; each has one strength
// for the whole picture, so that every pixel goes through the same filter. Only what is
// presented changes, never the machine.
constexpr int kFadeFrames = 8;
constexpr int kLimiterBlocks = 12;
constexpr int kLimiterFieldBlocks = 4;
constexpr int kLimiterBlockCount = kLimiterBlocks * kLimiterBlocks;
constexpr int kLimiterWindows = kLimiterBlocks - kLimiterFieldBlocks + 1;  // fields per side
constexpr int kLimiterWindowCount = kLimiterWindows * kLimiterWindows;
constexpr int kLimiterWatchFrames = 35;  // half a second
constexpr int kLimiterRing = 70;         // a second
constexpr int kLimiterMeanFrames = 35;
constexpr int kLimiterRiseFrames = 10;
constexpr int kLimiterOnsetFrames = 8;
constexpr int kLimiterGuardFrames = 140;  // two seconds
// The red guard follows swings over the ring and holds for kLimiterGuardFrames; what depends on
// the presented pictures settles within the ring after that.
constexpr int kLimiterHistoryFrames = kLimiterGuardFrames + 2 * kLimiterRing;

// Sums over the samples of each block of a picture, in linear light (units of 1 / 65,536):
// luminance, and red (R - G - B of the saturated reds).
struct LimiterBlockSums {
    uint64_t luminance[kLimiterBlockCount];
    uint64_t red[kLimiterBlockCount];
};

struct FlashLimiter {
    int width = 0, height = 0;
    uint64_t frames = 0;  // pictures since the limiter started
    int step_x = 1, step_y = 1, samples_across = 0, samples_down = 0;
    std::vector<uint8_t> sample_block;          // per sample, its block
    std::vector<uint32_t> sample_offset;        // and its pixel's place in a picture's bytes
    std::vector<uint8_t> sample_rgb;            // scratch: a picture at the samples, 3 bytes each
    std::vector<uint8_t> gained_rgb;            // scratch: the same with the mean correction's gains
    std::vector<uint32_t> sample_measures;      // scratch: luminance, red and jumps of the samples
    int column_start[kLimiterBlocks + 1] = {};  // the samples of a row in each block column
    std::vector<uint32_t> samples;              // the show's last picture at the samples: luminance
    std::vector<uint32_t> sample_red;           // and red
    std::vector<FlashLevel> sample_levels;      // scratch: the presented picture's, for the pattern check
    std::vector<int> sample_column_block, sample_column_weight, sample_row_block, sample_row_weight;
    uint32_t block_samples[kLimiterBlockCount] = {};
    uint32_t window_samples[kLimiterWindowCount] = {};
    // The watch's rings by frame: busy and stormy frames, what each stage wanted, the show's
    // field means (luminance and red), and the presented picture's fields before the mean
    // correction as the correction weighs them.
    uint8_t busy[kLimiterWatchFrames] = {};
    uint8_t storm[kLimiterWatchFrames] = {};
    int busy_frames = 0, storm_frames = 0;
    uint16_t fade_wanted[kLimiterWatchFrames] = {};
    uint16_t mean_wanted[kLimiterWatchFrames] = {};
    uint16_t mean_strength[kLimiterRiseFrames] = {};
    uint8_t reddish[kLimiterWatchFrames] = {};
    int reddish_frames = 0;
    uint8_t guard_reason[kLimiterWatchFrames] = {};
    int guard_reasons = 0;
    uint16_t red_wanted[kLimiterGuardFrames] = {};
    uint16_t dim_wanted[kLimiterWatchFrames] = {};
    uint16_t dim_strength[kLimiterRiseFrames] = {};
    std::vector<int32_t> window_means;                // kLimiterRing x kLimiterWindowCount x 2
    int64_t mean_sums[kLimiterWindowCount * 2] = {};  // of the last kLimiterMeanFrames
    int slow_red_swings = 0;
    std::vector<int64_t> presented;  // kLimiterRing x kLimiterWindowCount
    // This frame's strengths, of 256 (the dimming's: how far a light level comes down).
    uint16_t fade = 0, correction = 0, red_guard = 0, dim = 0;
    // The cross-fade: its keyframes (the older, the newer) and the newer's grid index; the
    // closest picture so far for the next one in a storm or an onset; when it last set in (in
    // frames of the limiter) and whether on a flash it holds what was presented before.
    RgbImage key[2];
    uint64_t key_frame = 0;
    RgbImage candidate;
    int64_t candidate_distance = -1;
    uint16_t last_fade = 0;
    uint64_t engaged_at = 0;
    bool hold = false;
    PatternCheck pattern;
    RgbImage guarded;                 // scratch: the show's picture with the red guard, in flash_limit
    std::vector<uint16_t> gain_rows;  // scratch of the mean correction
    std::vector<int> pixel_column_block, pixel_column_weight;  // each column between blocks' centres
    // The correction's presented fields since engagement, sorted per field, as of frame
    // `sorted_frame` of the limiter (kept from one frame to the next while it works).
    std::vector<int64_t> sorted_presented;  // kLimiterWindowCount x kLimiterMeanFrames
    uint64_t sorted_frame = UINT64_MAX, sorted_engaged = 0;
    int sorted_count = 0;
    RgbImage picture;  // what is presented
};

// The presented picture for the show's picture at grid index `frame`, the frame after the last
// one given (or any frame for a limiter that starts there).
const RgbImage& flash_limit(FlashLimiter& limiter, uint64_t frame, const RgbImage& shown);
// The same in two steps, for a host that can draw the picture again with the red guard on its
// colour registers: the watch returns the guard's strength (of 256), and the presented picture
// follows from the show's picture guarded that much (the one watched when the strength is 0).
uint16_t flash_watch(FlashLimiter& limiter, uint64_t frame, const RgbImage& shown);
const RgbImage& flash_present(FlashLimiter& limiter, uint64_t frame, const RgbImage& picture);
// The red guard on one colour of `bits`-bit components: where R / (R + G + B) is 0.78 or more in
// linear light (a saturated red, with a margin), G and B gain `amount` (of 256) of what it takes
// to fall below 0.78.
void guard_red(uint8_t* rgb, int bits, uint16_t amount);

// What each host keeps for the mode: the limiter fed with the machine's state at every instant
// of the frame grid, in order.
struct ReducedFlashing {
    FlashLimiter limiter;
    RgbImage native, guarded;
    VgaState guarded_vga;
};

// Feeds the state at grid index `frame`, machine time `time` (which sets the cursor's phase);
// returns the picture to present for it.
const RgbImage& reduced_flashing_feed(ReducedFlashing& mode, uint64_t frame, uint64_t time, const VgaState& vga);
