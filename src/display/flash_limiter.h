// The reduced-flashing mode: a limiter on the presented pictures that keeps every field of the
// screen within two flashes a second, changing as little as it can.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "display/flash_analysis.h"

// How the limiter works, per frame of the show's frame grid:
// - it follows each pixel of the show's own pictures and how often it has made a transition
//   lately (decaying by 1/16 a frame); where that activity builds up, the pixel is presented
//   through a running mean whose weight falls as the activity rises, so fast flicker settles
//   into its average while still or slow pictures pass unchanged;
// - a guard then checks the presented picture with the flash analysis: a field whose count
//   would go above kLimiterTransitions in the second keeps its pixels from making that
//   transition: each moves toward the new picture only as far as it can without one, and
//   counts as active from then on, so that the running mean smooths it in the frames after.
// The machine is never touched: only what is presented changes.
constexpr int kLimiterTransitions = 4;  // two flashes in any second

struct FlashLimiter {
    FlashAnalyser input;   // the show's pictures (its tracks only)
    FlashAnalyser output;  // the presented pictures
    int width = 0, height = 0;
    std::vector<uint16_t> activity;  // per pixel, 256 for each recent transition
    std::vector<uint16_t> mean;      // per component, the running mean in 1/256
    std::vector<int32_t> held;       // scratch: per pixel, how many failing fields cover it
    RgbImage candidate;
    RgbImage picture;  // what is presented
};

// The presented picture for the show's next picture (the frame after the last one given).
const RgbImage& flash_limit(FlashLimiter& limiter, const RgbImage& shown);

// What each host keeps for the mode: the limiter fed with the machine's state at every instant
// of the frame grid, from the show's start, in order.
struct ReducedFlashing {
    FlashLimiter limiter;
    RgbImage native;
};

// Feeds the state at the next grid instant, machine time `time` (which sets the cursor's
// phase); returns the picture to present for it.
const RgbImage& reduced_flashing_feed(ReducedFlashing& mode, uint64_t time, const VgaState& vga);
