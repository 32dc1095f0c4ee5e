// Writes the finale's glyph sheet: a count, then each glyph's size, offsets and pixels.
#include "glyph_writer.h"

static void put16(std::vector<uint8_t>& out, int32_t v) {
    uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

std::vector<uint8_t> encode_glyph_sheet(const std::vector<Glyph>& glyphs) {
    std::vector<uint8_t> out;
    put16(out, static_cast<int32_t>(glyphs.size()));
    for (const Glyph& g : glyphs) {
        put16(out, g.width);
        put16(out, g.height);
        put16(out, g.x_offset);
        put16(out, g.y_offset);
        out.insert(out.end(), g.pixels.begin(), g.pixels.end());
    }
    return out;
}
