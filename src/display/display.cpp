// The portable display conversion: VGA state to RGB, as every host shows it.
#include "display/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "font/font.h"

namespace {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

struct Rgb {
    uint8_t r, g, b;
};

Rgb dac_colour(const VgaState& vga, int index) {
    const uint8_t* e = vga.dac + 3 * index;
    return Rgb{expand_component(e[0]), expand_component(e[1]), expand_component(e[2])};
}

// The renders below write every pixel, so the old contents may stay.
void resize(RgbImage& out, int width, int height) {
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
}

// Whether the cell's 9th column repeats its 8th: the line-drawing characters.
bool repeats_eighth_column(uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

void render_text(const VgaState& vga, RgbImage& out, bool cursor_on) {
    const TextFont& font = text_face();
    resize(out, kTextPictureWidth, kTextPictureHeight);
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = dac_colour(vga, i);
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            const int cell = row * kTextColumns + col;
            const uint8_t code = vga.text[2 * cell];
            const uint8_t attr = vga.text[2 * cell + 1];
            const Rgb fg = palette[attr & 0x0F];
            const Rgb bg = palette[(attr >> 4) & 0x07];
            const bool hidden = (attr & 0x80) != 0 && !cursor_on;
            const bool cursor = cursor_on && row == vga.cursor_row && col == vga.cursor_col;
            const bool repeat = repeats_eighth_column(code);
            const auto& glyph = font.glyphs[code];
            for (int line = 0; line < kTextCellHeight; ++line) {
                // Bits 8..1 are the glyph's 8 columns, bit 0 the 9th.
                unsigned bits = hidden ? 0u : unsigned{glyph[line]} << 1;
                if (repeat) bits |= (bits >> 1) & 1u;
                if (cursor && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0x1FF;
                uint8_t* p =
                    out.rgb.data() + 3 * (static_cast<size_t>(row * kTextCellHeight + line) * kTextPictureWidth +
                                          static_cast<size_t>(col) * kTextCellWidth);
                for (int x = 0; x < kTextCellWidth; ++x) {
                    const Rgb c = (bits & (0x100u >> x)) ? fg : bg;
                    *p++ = c.r;
                    *p++ = c.g;
                    *p++ = c.b;
                }
            }
        }
    }
}

// The colour registers as pixels of 4 bytes, R G B and a spare one, so that a pixel is one
// store (the next one's store writes over the spare byte).
void packed_palette(const VgaState& vga, uint32_t* palette) {
    for (int i = 0; i < 256; ++i) {
        const Rgb c = dac_colour(vga, i);
        const uint8_t bytes[4] = {c.r, c.g, c.b, 0};
        std::memcpy(&palette[i], bytes, 4);
    }
}

// `n` pixels of colour indices into RGB; the byte after the last is written over too.
void put_pixels(const uint8_t* indices, const uint32_t* palette, uint8_t* p, int n) {
    for (int x = 0; x < n; ++x, p += 3) std::memcpy(p, &palette[indices[x]], 4);
}

void render_mode13h(const VgaState& vga, RgbImage& out) {
    resize(out, 320, 200);
    uint32_t palette[256];
    packed_palette(vga, palette);
    uint8_t* p = out.rgb.data();
    put_pixels(vga.memory, palette, p, 63999);
    const Rgb last = dac_colour(vga, vga.memory[63999]);
    p[63999 * 3] = last.r;
    p[63999 * 3 + 1] = last.g;
    p[63999 * 3 + 2] = last.b;
}

// 80 x 80 cells from offset 0, each 4 pixels wide and 5 lines high: each cell row's first line,
// then four copies of it.
void render_coarse(const VgaState& vga, RgbImage& out) {
    resize(out, 320, 400);
    uint32_t palette[256];
    packed_palette(vga, palette);
    constexpr size_t kLine = 320 * 3;
    uint8_t line[kLine + 1];
    for (int row = 0; row < 80; ++row) {
        const uint8_t* cells = vga.memory + row * 80;
        uint8_t* p = line;
        for (int x = 0; x < 80; ++x) {
            const uint32_t c = palette[cells[x]];
            for (int k = 0; k < 4; ++k, p += 3) std::memcpy(p, &c, 4);
        }
        uint8_t* to = out.rgb.data() + static_cast<size_t>(row) * 5 * kLine;
        for (int copy = 0; copy < 5; ++copy) std::memcpy(to + copy * kLine, line, kLine);
    }
}

}  // namespace

bool cursor_phase_on(uint64_t time) {
    // Refresh r starts at r * 800 * 449 / 25,175,000 s.
    const unsigned __int128 refreshes =
        static_cast<unsigned __int128>(time) * 25'175'000 / (800ull * 449 * 1'000'000'000);
    return (refreshes / 16) % 2 == 0;
}

PictureSize native_size(const VgaState& vga) {
    if (vga.mode != 0x13) return PictureSize{kTextPictureWidth, kTextPictureHeight};
    return PictureSize{320, vga_is_coarse(vga) ? 400 : 200};
}

void render_native(const VgaState& vga, RgbImage& out, bool cursor_on) {
    if (vga.mode != 0x13) {
        render_text(vga, out, cursor_on);
    } else if (vga_is_coarse(vga)) {
        render_coarse(vga, out);
    } else {
        render_mode13h(vga, out);
    }
}

void render_native_at(const VgaState& vga, RgbImage& out, bool cursor_on, const uint32_t* offsets, size_t count) {
    const PictureSize size = native_size(vga);
    if (vga.mode != 0x13 || out.width != size.width || out.height != size.height) {
        render_native(vga, out, cursor_on);
        return;
    }
    const bool coarse = vga_is_coarse(vga);
    for (size_t k = 0; k < count; ++k) {
        const int pixel = static_cast<int>(offsets[k] / 3), x = pixel % size.width, y = pixel / size.width;
        // The coarse mode's cells are 4 pixels wide and 5 lines high, 80 to a row.
        const int index = coarse ? vga.memory[(y / 5) * 80 + x / 4] : vga.memory[pixel];
        const Rgb c = dac_colour(vga, index);
        uint8_t* p = &out.rgb[offsets[k]];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
}

CanvasArea canvas_area(int width, int height) {
    CanvasArea area;
    if (width <= 0 || height <= 0) return area;
    if (int64_t(width) * 3 > int64_t(height) * 4) {
        area.height = height;
        area.width = static_cast<int>(int64_t(height) * 4 / 3);
    } else {
        area.width = width;
        area.height = static_cast<int>(int64_t(width) * 3 / 4);
    }
    area.x = (width - area.width) / 2;
    area.y = (height - area.height) / 2;
    return area;
}

void render_canvas(const VgaState& vga, int width, int height, RgbImage& out, bool cursor_on) {
    if (width <= 0 || height <= 0) {
        out = RgbImage{};
        return;
    }
    RgbImage native;
    render_native(vga, native, cursor_on);
    scale_to_canvas(native, width, height, out);
}

void scale_to_canvas(const RgbImage& native, int width, int height, RgbImage& out) {
    if (width <= 0 || height <= 0) {
        out = RgbImage{};
        return;
    }
    resize(out, width, height);
    std::fill(out.rgb.begin(), out.rgb.end(), uint8_t{0});
    const CanvasArea area = canvas_area(width, height);
    if (area.width <= 0 || area.height <= 0) return;
    std::vector<int> source_x(static_cast<size_t>(area.width));
    for (int x = 0; x < area.width; ++x) source_x[x] = static_cast<int>(int64_t(x) * native.width / area.width);
    for (int y = 0; y < area.height; ++y) {
        const int sy = static_cast<int>(int64_t(y) * native.height / area.height);
        const uint8_t* src = native.rgb.data() + static_cast<size_t>(sy) * native.width * 3;
        uint8_t* dst = out.rgb.data() + (static_cast<size_t>(area.y + y) * width + area.x) * 3;
        for (int x = 0; x < area.width; ++x) std::memcpy(dst + 3 * x, src + 3 * source_x[x], 3);
    }
}

namespace {

void prepare_scaler(Scaler& s, int source_width, int source_height, int width, int height) {
    if (s.width == width && s.height == height && s.source_width == source_width && s.source_height == source_height)
        return;
    s.width = width;
    s.height = height;
    s.source_width = source_width;
    s.source_height = source_height;
    s.runs.assign(static_cast<size_t>(source_width), 0);
    for (int x = 0; x < width; ++x) ++s.runs[static_cast<size_t>(int64_t(x) * source_width / width)];
    s.uniform_run = s.runs[0];
    for (int run : s.runs) {
        if (run != s.uniform_run) s.uniform_run = 0;
    }
    s.source_row.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        s.source_row[static_cast<size_t>(y)] = static_cast<int>(int64_t(y) * source_height / height);
}

// Whether the packed colour table already holds these colour registers in this packing.
bool colours_match(const Scaler& s, const VgaState& vga, PixelPacking packing) {
    return s.colours_valid && s.packing == packing && std::memcmp(s.dac, vga.dac, sizeof s.dac) == 0;
}

void prepare_colours(Scaler& s, const VgaState& vga, PixelPacking packing) {
    if (colours_match(s, vga, packing)) return;
    std::memcpy(s.dac, vga.dac, sizeof s.dac);
    s.packing = packing;
    s.colours_valid = true;
    for (int i = 0; i < 256; ++i) {
        const Rgb c = dac_colour(vga, i);
        s.colour[i] =
            uint32_t(c.r) << packing.r_shift | uint32_t(c.g) << packing.g_shift | uint32_t(c.b) << packing.b_shift;
    }
}

// One window row from one row of packed source pixels, each repeated over its run of columns.
void fill_row(uint32_t* out, const uint32_t* source, const std::vector<int>& runs) {
    const size_t n = runs.size();
    for (size_t sx = 0; sx < n; ++sx) {
        const uint32_t v = source[sx];
        for (int k = runs[sx]; k > 0; --k) *out++ = v;
    }
}

// The same for colour indices, when every run is K long (a whole-number scale).
template <int K>
void fill_indexed_uniform(uint32_t* out, const uint8_t* indices, const uint32_t* colour, size_t n) {
    for (size_t sx = 0; sx < n; ++sx, out += K) {
        const uint32_t v = colour[indices[sx]];
        for (int k = 0; k < K; ++k) out[k] = v;
    }
}

void fill_indexed(uint32_t* out, const uint8_t* indices, const Scaler& s) {
    const size_t n = s.runs.size();
    switch (s.uniform_run) {
        case 1: return fill_indexed_uniform<1>(out, indices, s.colour, n);
        case 2: return fill_indexed_uniform<2>(out, indices, s.colour, n);
        case 3: return fill_indexed_uniform<3>(out, indices, s.colour, n);
        case 4: return fill_indexed_uniform<4>(out, indices, s.colour, n);
        case 5: return fill_indexed_uniform<5>(out, indices, s.colour, n);
        case 6: return fill_indexed_uniform<6>(out, indices, s.colour, n);
        default: break;
    }
    for (size_t sx = 0; sx < n; ++sx) {
        const uint32_t v = s.colour[indices[sx]];
        for (int k = s.runs[sx]; k > 0; --k) *out++ = v;
    }
}

// A finished window row out of the cache into the window's pixels. The window is far larger
// than the cache and is only written, so streaming stores skip reading it in first.
void store_row(uint32_t* out, const uint32_t* row, int width) {
#if defined(__SSE2__)
    int x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x) out[x] = row[x];
    for (; x + 4 <= width; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    for (; x < width; ++x) out[x] = row[x];
#else
    std::memcpy(out, row, static_cast<size_t>(width) * 4);
#endif
}

void finish_stores() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Source row `sy` of the indexed modes as 320 colour indices.
const uint8_t* source_indices(const VgaState& vga, bool coarse, int sy, uint8_t* expanded) {
    if (!coarse) return vga.memory + sy * 320;
    // 80 cells a row, each 4 pixels wide and 5 lines high.
    const uint8_t* cells = vga.memory + (sy / 5) * 80;
    for (int x = 0; x < 320; ++x) expanded[x] = cells[x / 4];
    return expanded;
}

bool source_row_changed(const VgaState& vga, const VgaState& previous, bool coarse, int sy) {
    const size_t offset = coarse ? static_cast<size_t>(sy / 5) * 80 : static_cast<size_t>(sy) * 320;
    return std::memcmp(vga.memory + offset, previous.memory + offset, coarse ? 80 : 320) != 0;
}

}  // namespace

DrawnRows draw_scaled(const VgaState& vga, const VgaState* previous, bool cursor_on, Scaler& s, PixelPacking packing,
                      uint8_t* pixels, int pitch, int width, int height) {
    DrawnRows drawn;
    if (width <= 0 || height <= 0) return drawn;
    const bool text = vga.mode != 0x13;
    const bool coarse = !text && vga_is_coarse(vga);
    const PictureSize source = native_size(vga);
    const int source_width = source.width, source_height = source.height;
    // A previous picture only counts when it was drawn the same way with the same colours.
    if (previous != nullptr &&
        (text || previous->mode != vga.mode || vga_is_coarse(*previous) != coarse || !colours_match(s, vga, packing) ||
         s.width != width || s.height != height || s.source_height != source_height))
        previous = nullptr;
    prepare_scaler(s, source_width, source_height, width, height);
    std::vector<uint32_t>& row = s.row;
    row.resize(static_cast<size_t>(source_width));
    if (text) {
        render_native(vga, s.native, cursor_on);
        s.colours_valid = false;  // the text picture is converted from RGB, not through the table
    } else {
        prepare_colours(s, vga, packing);
    }
    s.scaled.resize(static_cast<size_t>(width));
    drawn.first = height;
    int last_sy = -1;
    bool last_drawn = false;
    for (int y = 0; y < height; ++y) {
        const int sy = s.source_row[static_cast<size_t>(y)];
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
        if (sy != last_sy) {
            last_sy = sy;
            last_drawn = previous == nullptr || source_row_changed(vga, *previous, coarse, sy);
            if (!last_drawn) continue;
            if (text) {
                const uint8_t* src = s.native.rgb.data() + static_cast<size_t>(sy) * source_width * 3;
                for (int x = 0; x < source_width; ++x, src += 3)
                    row[static_cast<size_t>(x)] = uint32_t(src[0]) << packing.r_shift |
                                                  uint32_t(src[1]) << packing.g_shift |
                                                  uint32_t(src[2]) << packing.b_shift;
                fill_row(s.scaled.data(), row.data(), s.runs);
            } else {
                uint8_t expanded[320];
                fill_indexed(s.scaled.data(), source_indices(vga, coarse, sy, expanded), s);
            }
            if (drawn.first == height) drawn.first = y;
        }
        if (!last_drawn) continue;
        // Every window row of one source row comes from the same scaled row.
        store_row(out, s.scaled.data(), width);
        drawn.end = y + 1;
    }
    finish_stores();
    if (drawn.first == height) drawn.first = drawn.end = 0;
    return drawn;
}

namespace {

// One window row of packed pixels from a row of RGB pixels, each repeated over its run.
template <int K>
void fill_rgb_uniform(uint32_t* __restrict out, const uint8_t* __restrict src, PixelPacking packing, size_t n) {
    for (size_t sx = 0; sx < n; ++sx, src += 3, out += K) {
        const uint32_t v = uint32_t(src[0]) << packing.r_shift | uint32_t(src[1]) << packing.g_shift |
                           uint32_t(src[2]) << packing.b_shift;
        for (int k = 0; k < K; ++k) out[k] = v;
    }
}

void fill_rgb(uint32_t* out, const uint8_t* src, Scaler& s, PixelPacking packing) {
    const size_t n = s.runs.size();
    switch (s.uniform_run) {
        case 1: return fill_rgb_uniform<1>(out, src, packing, n);
        case 2: return fill_rgb_uniform<2>(out, src, packing, n);
        case 3: return fill_rgb_uniform<3>(out, src, packing, n);
        case 4: return fill_rgb_uniform<4>(out, src, packing, n);
        default: break;
    }
    for (size_t x = 0; x < n; ++x, src += 3)
        s.row[x] = uint32_t(src[0]) << packing.r_shift | uint32_t(src[1]) << packing.g_shift |
                   uint32_t(src[2]) << packing.b_shift;
    fill_row(out, s.row.data(), s.runs);
}

}  // namespace

void draw_scaled_picture(const RgbImage& picture, Scaler& s, PixelPacking packing, uint8_t* pixels, int pitch,
                         int width, int height) {
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return;
    prepare_scaler(s, picture.width, picture.height, width, height);
    s.colours_valid = false;  // drawn from RGB, not through the table
    s.row.resize(static_cast<size_t>(picture.width));
    s.scaled.resize(static_cast<size_t>(width));
    const size_t row_bytes = static_cast<size_t>(picture.width) * 3;
    const uint8_t* last = nullptr;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = picture.rgb.data() + static_cast<size_t>(s.source_row[static_cast<size_t>(y)]) * row_bytes;
        // A source row like the last (the coarse modes' cells repeat rows) keeps its window row.
        if (src != last && (last == nullptr || std::memcmp(src, last, row_bytes) != 0))
            fill_rgb(s.scaled.data(), src, s, packing);
        last = src;
        store_row(reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch), s.scaled.data(), width);
    }
    finish_stores();
}
