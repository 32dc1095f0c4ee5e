// Writes the finale's glyph sheet: a count, then each glyph's size, offsets and pixels.
#pragma once

#include <cstdint>
#include <vector>

struct GlyphImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x_offset = 0;
    int32_t y_offset = 0;
    std::vector<uint8_t> pixels;  // width x height, 0 transparent
};

// Numbers are signed 16-bit, least significant byte first.
std::vector<uint8_t> encode_glyph_sheet(const std::vector<GlyphImage>& glyphs);
