// The portable display conversion: VGA state to RGB, and the text font.
#include "display/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Code page 437 as Unicode, with the graphic characters a VGA shows for the control codes.
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

TextFont the_font;
bool font_loaded = false;
std::string font_error;
std::once_flag font_once;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One glyph's bitmap: 32 hex digits (8 wide) or 64 (16 wide, narrowed).
bool parse_glyph(const std::string& digits, std::array<uint8_t, 16>& rows) {
    const size_t per_row = digits.size() / 16;
    if (digits.size() != 32 && digits.size() != 64) return false;
    for (int r = 0; r < 16; ++r) {
        uint32_t bits = 0;
        for (size_t i = 0; i < per_row; ++i) {
            const int d = hex_digit(digits[r * per_row + i]);
            if (d < 0) return false;
            bits = bits << 4 | static_cast<uint32_t>(d);
        }
        if (per_row == 4) {
            uint32_t narrow = 0;
            for (int b = 0; b < 8; ++b) {
                if (bits & (3u << (2 * b))) narrow |= 1u << b;
            }
            bits = narrow;
        }
        rows[r] = static_cast<uint8_t>(bits);
    }
    return true;
}

struct Rgb {
    uint8_t r, g, b;
};

Rgb dac_colour(const VgaState& vga, int index) {
    const uint8_t* e = vga.dac + 3 * index;
    return Rgb{expand_component(e[0]), expand_component(e[1]), expand_component(e[2])};
}

void put(RgbImage& out, int x, int y, Rgb c) {
    uint8_t* p = out.rgb.data() + 3 * (static_cast<size_t>(y) * out.width + x);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// The renders below write every pixel, so the old contents may stay.
void resize(RgbImage& out, int width, int height) {
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
}

void render_text(const VgaState& vga, RgbImage& out, bool cursor_on) {
    std::string ignored;
    load_text_font(&ignored);
    resize(out, kTextColumns * kGlyphWidth, kTextRows * kGlyphHeight);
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
            const auto& glyph = the_font.glyphs[code];
            for (int line = 0; line < kGlyphHeight; ++line) {
                uint8_t bits = hidden ? 0 : glyph[line];
                if (cursor && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0xFF;
                for (int x = 0; x < kGlyphWidth; ++x) {
                    put(out, col * kGlyphWidth + x, row * kGlyphHeight + line, (bits & (0x80 >> x)) ? fg : bg);
                }
            }
        }
    }
}

void render_mode13h(const VgaState& vga, RgbImage& out) {
    resize(out, 320, 200);
    Rgb palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = dac_colour(vga, i);
    uint8_t* p = out.rgb.data();
    for (int i = 0; i < 64000; ++i) {
        const Rgb c = palette[vga.memory[i]];
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
    }
}

// 80 x 80 cells from offset 0, each 4 pixels wide and 5 lines high.
void render_coarse(const VgaState& vga, RgbImage& out) {
    resize(out, 320, 400);
    Rgb palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = dac_colour(vga, i);
    for (int y = 0; y < 400; ++y) {
        const uint8_t* cells = vga.memory + (y / 5) * 80;
        for (int x = 0; x < 320; ++x) put(out, x, y, palette[cells[x / 4]]);
    }
}

}  // namespace

char32_t cp437_to_unicode(uint8_t code) { return kCp437[code]; }

std::string cp437_to_utf8(const char* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        append_utf8(out, b < 0x80 ? char32_t{b} : kCp437[b]);
    }
    return out;
}

bool read_unifont_font(const std::string& path, TextFont& font, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot read the text font " + path +
                     " (install Debian's unifont package); text shows as blank cells";
        return false;
    }
    std::unordered_map<char32_t, int> wanted;
    for (int code = 1; code < 256; ++code) wanted.emplace(kCp437[code], code);
    font = TextFont{};
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 6) continue;
        char32_t cp = 0;
        bool ok = true;
        for (size_t i = 0; i < colon; ++i) {
            const int d = hex_digit(line[i]);
            if (d < 0) ok = false;
            cp = cp << 4 | static_cast<char32_t>(d < 0 ? 0 : d);
        }
        if (!ok) continue;
        auto it = wanted.find(cp);
        if (it == wanted.end()) continue;
        std::string digits = line.substr(colon + 1);
        while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' ')) digits.pop_back();
        std::array<uint8_t, 16> rows{};
        if (!parse_glyph(digits, rows)) continue;
        // Code 0xFF and 0x20 both map to blanks; every code of one code point gets the glyph.
        for (int code = 1; code < 256; ++code) {
            if (kCp437[code] == cp) font.glyphs[code] = rows;
        }
        ++found;
    }
    if (found == 0) {
        if (error) *error = "no code page 437 glyph found in the text font " + path;
        return false;
    }
    return true;
}

bool load_text_font(std::string* error) {
    std::call_once(font_once, [] { font_loaded = read_unifont_font(kUnifontPath, the_font, &font_error); });
    if (!font_loaded && error) *error = font_error;
    return font_loaded;
}

bool cursor_phase_on(uint64_t time) {
    // Refresh r starts at r * 800 * 449 / 25,175,000 s.
    const unsigned __int128 refreshes =
        static_cast<unsigned __int128>(time) * 25'175'000 / (800ull * 449 * 1'000'000'000);
    return (refreshes / 16) % 2 == 0;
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
    for (int y = 0; y < height; ++y) s.source_row[static_cast<size_t>(y)] = static_cast<int>(int64_t(y) * source_height / height);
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
        s.colour[i] = uint32_t(c.r) << packing.r_shift | uint32_t(c.g) << packing.g_shift | uint32_t(c.b) << packing.b_shift;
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
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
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
    const int source_width = text ? kTextColumns * kGlyphWidth : 320;
    const int source_height = text ? kTextRows * kGlyphHeight : coarse ? 400 : 200;
    // A previous picture only counts when it was drawn the same way with the same colours.
    if (previous != nullptr && (text || previous->mode != vga.mode || vga_is_coarse(*previous) != coarse ||
                                !colours_match(s, vga, packing) || s.width != width || s.height != height || s.source_height != source_height))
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
                                                  uint32_t(src[1]) << packing.g_shift | uint32_t(src[2]) << packing.b_shift;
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

