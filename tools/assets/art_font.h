// A bold stroke font on a 4 x 6 grid, drawn with a square pen, and masks made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StrokeStyle {
    int32_t unit;     // pixels per grid step
    int32_t pen;      // side of the square pen in pixels
    int32_t spacing;  // pixels between letters
};

// Coverage 0..16 (4 x 4 samples per pixel).
struct Mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> coverage;
    int32_t at(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return coverage[static_cast<size_t>(y * width + x)];
    }
};

int32_t text_width(const std::string& text, StrokeStyle style);
// Letters drawn on a mask of the text's size plus margin on every side.
Mask render_text(const std::string& text, StrokeStyle style, int32_t margin);
// Draws text into an existing mask with its top-left pen corner at (x, y).
void draw_text(Mask& mask, const std::string& text, StrokeStyle style, int32_t x, int32_t y);

// For every pixel, the distance in 1/16 pixel to the nearest pixel on the other side of the
// half-coverage edge, capped at limit pixels: positive inside, negative outside.
std::vector<int32_t> signed_distance(const Mask& mask, int32_t limit);
