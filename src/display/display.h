// The portable display: turns the VGA state into an RGB picture, as every host shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, row-major
};

// A 6-bit colour component as an 8-bit one: (c << 2) | (c >> 4).
inline uint8_t expand_component(uint8_t c) { return static_cast<uint8_t>(((c & 0x3F) << 2) | ((c & 0x3F) >> 4)); }

// The text screen as VGA text mode shows it: 80 x 25 cells of 9 x 16 dots, the text face's
// 8 x 16 glyph and a 9th column, which is blank except for the line-drawing characters
// C0..DF, whose 8th column is repeated there so that their lines join across cells.
constexpr int kTextCellWidth = 9;
constexpr int kTextCellHeight = 16;
constexpr int kTextPictureWidth = 80 * kTextCellWidth;    // 720
constexpr int kTextPictureHeight = 25 * kTextCellHeight;  // 400
// The largest picture of any mode, the text screen's, in RGB bytes.
constexpr size_t kLargestPictureBytes = size_t(kTextPictureWidth) * kTextPictureHeight * 3;

struct PictureSize {
    int width = 0;
    int height = 0;
};
// The size of the picture that render_native makes of the state's mode.
PictureSize native_size(const VgaState& vga);

// The picture at its own size: 320 x 200 in mode 13h, 320 x 400 in the coarse mode
// (80 x 80 cells, each 4 pixels wide and 5 lines high), 720 x 400 in text mode (above).
// Text colours: the attribute's low nibble is the foreground, bits 4..6 the background, both
// through the first 16 colour registers; bit 7 makes the character blink (as the BIOS leaves
// mode 3), and blinking characters show in the cursor's on phase only. cursor_on draws the
// text cursor (lines 13 and 14 of its cell, all 9 dots wide).
void render_native(const VgaState& vga, RgbImage& out, bool cursor_on);
// The same at the pixels that start at these byte offsets of a picture of the native size
// (`out` already of that size keeps its other pixels); in the text mode the whole picture.
void render_native_at(const VgaState& vga, RgbImage& out, bool cursor_on, const uint32_t* offsets, size_t count);

// The text cursor (and blinking characters) shows for 16 refreshes and hides for 16, as a
// VGA blinks it; the refreshes are counted from machine time 0.
bool cursor_phase_on(uint64_t time);

// The picture scaled (nearest neighbour) into a width x height canvas: a centred 4:3 area
// with black bars around it.
void render_canvas(const VgaState& vga, int width, int height, RgbImage& out, bool cursor_on);
// The same for a picture already at its own size.
void scale_to_canvas(const RgbImage& native, int width, int height, RgbImage& out);

// The centred 4:3 area of a width x height canvas.
struct CanvasArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
CanvasArea canvas_area(int width, int height);

// Where the 8-bit components sit in a 32-bit pixel.
struct PixelPacking {
    int r_shift = 16;
    int g_shift = 8;
    int b_shift = 0;
    bool operator==(const PixelPacking&) const = default;
};

// What a window keeps from one picture to the next to draw it cheaply: the colour registers
// as packed pixels (rebuilt only when a register or the packing changes), the column runs
// and row mapping of the last size, the text-mode picture.
struct Scaler {
    PixelPacking packing;
    bool colours_valid = false;
    uint8_t dac[768] = {};
    uint32_t colour[256] = {};
    int width = 0, height = 0, source_width = 0, source_height = 0;
    std::vector<int> runs;        // window columns each source column fills
    int uniform_run = 0;          // their length when all are alike, else 0
    std::vector<int> source_row;  // the source row of each window row
    RgbImage native;
    std::vector<uint32_t> row;     // a source row as packed pixels
    std::vector<uint32_t> scaled;  // and scaled to the window's width
};

// Window rows [first, end) were drawn.
struct DrawnRows {
    int first = 0;
    int end = 0;
};

// The picture scaled (nearest neighbour) into width x height 32-bit pixels, rows `pitch`
// bytes apart: the same pixels as render_canvas's 4:3 area of that size. With `previous`
// (the state drawn there last, with the same scaler and size), only rows whose source rows
// changed are drawn, and the rows that were are returned.
DrawnRows draw_scaled(const VgaState& vga, const VgaState* previous, bool cursor_on, Scaler& scaler,
                      PixelPacking packing, uint8_t* pixels, int pitch, int width, int height);
// The same for a picture already at its own size (the reduced-flashing one), drawn whole.
void draw_scaled_picture(const RgbImage& picture, Scaler& scaler, PixelPacking packing, uint8_t* pixels, int pitch,
                         int width, int height);
