// Picture and glyph sheet records and their loaders.
#pragma once

#include <cstdint>
#include <vector>

struct Picture {
    std::vector<uint8_t> pixels;  // width x height colour indices, row-major
    uint8_t palette[768] = {};    // 256 RGB triples, 6-bit components

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// Reads a PCX-coded picture of the given size. A file that cannot be opened (or is
// not a regular file) leaves the palette as it was and the pixels width x height zeros.
void load_picture(Picture& picture, const char* file_name, int32_t width, int32_t height);

extern Picture logo_picture;   // velk.spr   320 x 200
extern Picture ruvo_picture;   // ruvo.spr   320 x 400
extern Picture inner_picture;  // ruvoin.spr 320 x 200
extern Picture tile_picture;   // pal.spr    50 x 50
void reset_pictures();

struct Glyph {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x_offset = 0;
    int32_t y_offset = 0;
    std::vector<uint8_t> pixels;  // width x height, 0 transparent
};

struct GlyphSheet {
    int32_t count = 0;
    Glyph glyphs[128];

    GlyphSheet() = default;
    GlyphSheet(const GlyphSheet&) = delete;
    GlyphSheet& operator=(const GlyphSheet&) = delete;
};

void load_glyph_sheet(GlyphSheet& sheet, const char* file_name);
