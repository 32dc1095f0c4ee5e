// libFuzzer target: the glyph sheet loader, checked against a plain in-memory reading of the same
// bytes; every glyph read is then drawn the way the finale draws it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "assets/assets.h"
#include "platform/frame.h"
#include "scenes/scenes.h"
#include "scratch_file.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool i16(int32_t& v) {
        if (size - at < 2) return false;
        v = static_cast<int16_t>(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
        at += 2;
        return true;
    }
};

// The loader's rules: the count clamped to 0..128; the first entry that is cut short or has a
// negative width or height ends the sheet, and count is the number of whole entries before it.
void check_sheet(const GlyphSheet& sheet, const uint8_t* data, size_t size) {
    if (sheet.count < 0 || sheet.count > 128) std::abort();
    Reader r{data, size};
    int32_t n = 0;
    int32_t whole = 0;
    if (r.i16(n)) {
        const int32_t declared = n < 0 ? 0 : (n > 128 ? 128 : n);
        for (; whole < declared; ++whole) {
            int32_t w, h, xo, yo;
            if (!r.i16(w) || !r.i16(h) || !r.i16(xo) || !r.i16(yo) || w < 0 || h < 0) break;
            const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
            if (bytes > size - r.at) break;
            const Glyph& g = sheet.glyphs[whole];
            if (whole >= sheet.count || g.width != w || g.height != h || g.x_offset != xo || g.y_offset != yo ||
                g.pixels != std::vector<uint8_t>(data + r.at, data + r.at + bytes)) {
                std::abort();
            }
            r.at += bytes;
        }
    }
    if (sheet.count != whole) std::abort();
    for (int32_t i = sheet.count; i < 128; ++i) {
        if (!sheet.glyphs[i].pixels.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile scratch;
    auto sheet = std::make_unique<GlyphSheet>();
    load_glyph_sheet(*sheet, scratch.write(data, size));
    check_sheet(*sheet, data, size);

    auto frame = std::make_unique<FrameBuffer>();
    for (int32_t i = 0; i < sheet->count; ++i) draw_glyph_keyed(*sheet, frame->data(), i, 160, 130);
    smoke_filter(frame->data());
    return 0;
}
