// A bold stroke font on a 4 x 6 grid, drawn with a pen square on the screen, and masks made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The screen shows a pixel 1.2 times taller than wide, so a grid step and the pen are given
// across in pixels and up in eighths of a row; shown_style makes both square on the screen.
struct StrokeStyle {
    int32_t unit;       // pixels per grid step across
    int32_t pen;        // width of the pen in pixels
    int32_t spacing;    // pixels between letters
    int32_t rise8;      // eighths of a row per grid step up
    int32_t pen_rows8;  // height of the pen in eighths of a row
};
// A style whose grid and pen are square on the screen: up is 5/6 of across.
StrokeStyle shown_style(int32_t unit, int32_t pen, int32_t spacing);
// Rows from the top of the pen's highest stroke to the bottom of its lowest.
int32_t text_height(StrokeStyle style);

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
