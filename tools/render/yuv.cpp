// The canvas as planar YCbCr for the encoder, converted once per source pixel: a native
// picture has at most 288,000 pixels, a canvas up to millions, and the scale only repeats them.
#include "yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// BT.709: Y' = 0.2126 R + 0.7152 G + 0.0722 B; Cb = (B - Y') / 1.8556; Cr = (R - Y') / 1.5748;
// studio range Y 16..235, Cb and Cr 16..240 around 128.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr int kChromaShift = 16;  // chroma kept with 16 fractional bits until the 2 x 2 mean
constexpr int32_t kBlackChroma = 128 << kChromaShift;

struct NativePlanes {
    std::vector<uint8_t> y;
    std::vector<int32_t> cb, cr;  // scaled by 2^16
};

struct Converted {
    uint8_t y;
    int32_t cb, cr;
};

Converted convert_colour(uint32_t rgb) {
    const double r = (rgb >> 16) / 255.0, g = (rgb >> 8 & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    const double luma = kKr * r + kKg * g + kKb * b;
    Converted c;
    c.y = static_cast<uint8_t>(std::clamp(std::lround(16.0 + 219.0 * luma), 16L, 235L));
    c.cb = static_cast<int32_t>(std::lround((128.0 + 224.0 * (b - luma) / 1.8556) * (1 << kChromaShift)));
    c.cr = static_cast<int32_t>(std::lround((128.0 + 224.0 * (r - luma) / 1.5748) * (1 << kChromaShift)));
    return c;
}

// A picture of the show has a palette's worth of colours: each is converted once, through a
// small cache keyed by the colour.
void convert_native(const RgbImage& native, NativePlanes& planes) {
    const size_t n = static_cast<size_t>(native.width) * native.height;
    planes.y.resize(n);
    planes.cb.resize(n);
    planes.cr.resize(n);
    constexpr int kCacheBits = 10;
    std::vector<uint32_t> keys(size_t(1) << kCacheBits, UINT32_MAX);
    std::vector<Converted> values(size_t(1) << kCacheBits);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &native.rgb[3 * i];
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (keys[slot] != key) {
            keys[slot] = key;
            values[slot] = convert_colour(key);
        }
        const Converted& c = values[slot];
        planes.y[i] = c.y;
        planes.cb[i] = c.cb;
        planes.cr[i] = c.cr;
    }
}

// For each canvas coordinate, the native one it shows, or -1 in a bar.
std::vector<int> source_map(int canvas, int area_start, int area_size, int native) {
    std::vector<int> map(static_cast<size_t>(canvas), -1);
    for (int i = 0; i < area_size; ++i) map[area_start + i] = static_cast<int>(int64_t(i) * native / area_size);
    return map;
}

// The mean of four samples, from two sums of two.
uint8_t mean_chroma(int32_t top, int32_t bottom) {
    const int64_t sum = int64_t(top) + bottom;
    return static_cast<uint8_t>(
        std::clamp<int64_t>((sum + (int64_t(1) << (kChromaShift + 1))) >> (kChromaShift + 2), 16, 240));
}

// The canvas's luma plane. Rows of the canvas that show the same native row are the same bytes.
void scale_luma(const NativePlanes& planes, int native_width, const std::vector<int>& sx, const std::vector<int>& sy,
                uint8_t* luma) {
    const int width = static_cast<int>(sx.size()), height = static_cast<int>(sy.size());
    for (int y = 0; y < height; ++y) {
        uint8_t* row = luma + static_cast<size_t>(y) * width;
        if (y > 0 && sy[y] == sy[y - 1]) {
            std::memcpy(row, row - width, static_cast<size_t>(width));
            continue;
        }
        if (sy[y] < 0) {
            std::memset(row, 16, static_cast<size_t>(width));
            continue;
        }
        const uint8_t* src = planes.y.data() + static_cast<size_t>(sy[y]) * native_width;
        for (int x = 0; x < width; ++x) row[x] = sx[x] < 0 ? 16 : src[sx[x]];
    }
}

// One canvas row's chroma as sums of horizontal pairs: they depend only on the native row
// it shows.
struct PairRow {
    int source = -2;  // the native row, -1 for a bar
    std::vector<int32_t> cb, cr;
};

const PairRow& pair_sums(PairRow& row, int source, const NativePlanes& planes, int native_width,
                         const std::vector<int>& sx) {
    if (row.source == source && !row.cb.empty()) return row;
    const int cw = static_cast<int>(sx.size()) / 2;
    row.source = source;
    row.cb.resize(static_cast<size_t>(cw));
    row.cr.resize(static_cast<size_t>(cw));
    const size_t base = source < 0 ? 0 : static_cast<size_t>(source) * native_width;
    for (int bx = 0; bx < cw; ++bx) {
        int32_t cb = 0, cr = 0;
        for (int x = 2 * bx; x < 2 * bx + 2; ++x) {
            if (source < 0 || sx[x] < 0) {
                cb += kBlackChroma;
                cr += kBlackChroma;
            } else {
                cb += planes.cb[base + sx[x]];
                cr += planes.cr[base + sx[x]];
            }
        }
        row.cb[bx] = cb;
        row.cr[bx] = cr;
    }
    return row;
}

// The Cb and Cr planes: the chroma of a 2 x 2 block is the sum of two horizontal pairs, one
// from each canvas row.
void scale_chroma(const NativePlanes& planes, int native_width, const std::vector<int>& sx, const std::vector<int>& sy,
                  uint8_t* cb_plane, uint8_t* cr_plane) {
    const int cw = static_cast<int>(sx.size()) / 2, ch = static_cast<int>(sy.size()) / 2;
    PairRow pairs[2];
    for (int by = 0; by < ch; ++by) {
        uint8_t* cb_row = cb_plane + static_cast<size_t>(by) * cw;
        uint8_t* cr_row = cr_plane + static_cast<size_t>(by) * cw;
        const int y0 = 2 * by, y1 = y0 + 1;
        if (by > 0 && sy[y0] == sy[y0 - 2] && sy[y1] == sy[y1 - 2]) {
            std::memcpy(cb_row, cb_row - cw, static_cast<size_t>(cw));
            std::memcpy(cr_row, cr_row - cw, static_cast<size_t>(cw));
            continue;
        }
        // Slot 0 keeps the upper row's sums, slot 1 the lower's: in the common case both
        // rows show one native row and the second lookup finds it in slot 1 from before.
        const PairRow& top = pair_sums(pairs[0], sy[y0], planes, native_width, sx);
        const PairRow& bottom = sy[y1] == sy[y0] ? top : pair_sums(pairs[1], sy[y1], planes, native_width, sx);
        for (int bx = 0; bx < cw; ++bx) {
            cb_row[bx] = mean_chroma(top.cb[bx], bottom.cb[bx]);
            cr_row[bx] = mean_chroma(top.cr[bx], bottom.cr[bx]);
        }
    }
}

}  // namespace

void canvas_yuv_from_native(const RgbImage& native, int width, int height, std::vector<uint8_t>& out) {
    const size_t luma_size = static_cast<size_t>(width) * height;
    const int cw = width / 2, ch = height / 2;
    out.resize(luma_size + 2 * static_cast<size_t>(cw) * ch);
    uint8_t* luma = out.data();
    uint8_t* cb_plane = luma + luma_size;
    uint8_t* cr_plane = cb_plane + static_cast<size_t>(cw) * ch;

    const CanvasArea area = canvas_area(width, height);
    if (native.width <= 0 || native.height <= 0 || area.width <= 0 || area.height <= 0) {
        std::memset(luma, 16, luma_size);
        std::memset(cb_plane, 128, 2 * static_cast<size_t>(cw) * ch);
        return;
    }
    NativePlanes planes;
    convert_native(native, planes);
    const std::vector<int> sx = source_map(width, area.x, area.width, native.width);
    const std::vector<int> sy = source_map(height, area.y, area.height, native.height);
    scale_luma(planes, native.width, sx, sy, luma);
    scale_chroma(planes, native.width, sx, sy, cb_plane, cr_plane);
}

void render_canvas_yuv(const VgaState& vga, int width, int height, bool cursor_on, std::vector<uint8_t>& out) {
    RgbImage native;
    render_native(vga, native, cursor_on);
    canvas_yuv_from_native(native, width, height, out);
}
