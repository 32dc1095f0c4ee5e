// Frames for the video encoder: the canvas picture as planar 4:2:0 YCbCr, BT.709, studio range.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "machine/machine.h"

// The picture render_canvas draws, converted: width * height luma bytes, then the Cb and
// the Cr plane at half the size each way. Each chroma sample is the mean of the 2 x 2
// pixels it covers; the black bars are Y 16, Cb and Cr 128. Width and height are even.
void render_canvas_yuv(const VgaState& vga, int width, int height, bool cursor_on, std::vector<uint8_t>& out);

// The same from a native picture, for callers that have one.
void canvas_yuv_from_native(const RgbImage& native, int width, int height, std::vector<uint8_t>& out);
