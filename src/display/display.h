// The portable display: turns the VGA state into an RGB picture, as every host shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, row-major
};

// A 6-bit colour component as an 8-bit one: (c << 2) | (c >> 4).
inline uint8_t expand_component(uint8_t c) { return static_cast<uint8_t>(((c & 0x3F) << 2) | ((c & 0x3F) >> 4)); }

// The picture at its own size: 320 x 200 in mode 13h, 320 x 400 in the coarse mode
// (80 x 80 cells, each 4 pixels wide and 5 lines high), 640 x 400 in text mode (80 x 25
// cells of the 8 x 16 font). cursor_on draws the text cursor.
void render_native(const VgaState& vga, RgbImage& out, bool cursor_on);

// The picture scaled (nearest neighbour) into a width x height canvas: a centred 4:3 area
// with black bars around it.
void render_canvas(const VgaState& vga, int width, int height, RgbImage& out, bool cursor_on);

// The 8 x 16 code page 437 font, from Debian's unifont. Returns false with a message when
// the font file is missing; text then draws as blank cells.
bool load_text_font(std::string* error);

bool write_png(const std::string& path, const RgbImage& image, std::string* error);
