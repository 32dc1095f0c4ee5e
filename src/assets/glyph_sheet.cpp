// The glyph sheet loader: a signed 16-bit count, then per glyph its size, offsets and pixels.
#include <cstdio>
#include <memory>
#include <new>

#include "assets/assets.h"
#include "assets/regular_file.h"

namespace {

bool read_i16(std::FILE* f, int32_t& value) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2) return false;
    value = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    return true;
}

}  // namespace

// The count is clamped to 0..128. An entry that is cut short, has a negative width or
// height, claims more pixels than the file still holds, or whose pixels the heap cannot
// give ends the sheet: count is then the number of whole entries before it. So every slot
// below count holds exactly width x height bytes, and nothing is allocated beyond what the
// file holds.
void load_glyph_sheet(GlyphSheet& sheet, const char* file_name) {
    long long left = 0;
    File f = open_regular_file(file_name, left);
    if (!f) return;

    int32_t n = 0;
    if (!read_i16(f.get(), n)) return;
    left -= 2;
    const int32_t declared = n < 0 ? 0 : (n > 128 ? 128 : n);

    int32_t loaded = 0;
    for (; loaded < declared; ++loaded) {
        Glyph& g = sheet.glyphs[loaded];
        int32_t w = 0, h = 0, xo = 0, yo = 0;
        if (left < 8 || !read_i16(f.get(), w) || !read_i16(f.get(), h) || !read_i16(f.get(), xo) ||
            !read_i16(f.get(), yo)) {
            break;
        }
        left -= 8;
        if (w < 0 || h < 0) break;
        const long long bytes = static_cast<long long>(w) * h;
        if (bytes > left) break;
        std::vector<uint8_t> pixels;
        try {
            pixels.resize(static_cast<size_t>(bytes));
        } catch (const std::bad_alloc&) {
            break;
        }
        if (bytes > 0 && std::fread(pixels.data(), 1, pixels.size(), f.get()) != pixels.size()) break;
        left -= bytes;
        g.width = w;
        g.height = h;
        g.x_offset = xo;
        g.y_offset = yo;
        g.pixels = std::move(pixels);
    }
    sheet.count = loaded;
}
