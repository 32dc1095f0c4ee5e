// The magnifying scaler and the block copies.
#include "draw/draw.h"

#include <cstring>

namespace {

// A stretch of frame columns that shows one source pixel (a fill) or consecutive source
// pixels (a copy).
struct Segment {
    int16_t start;
    int16_t length;
    int16_t offset;
    bool fill;
};

}  // namespace

void stretch_window(uint8_t* frame, const uint8_t* source, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The horizontal walk is the same on every row: work it out once. Column c shows
    // source column x + column_offset[c]. The value fetched after the last column is
    // never written, so it is not read either.
    int16_t column_offset[320];
    int32_t u = 0;
    int16_t offset = 0;
    for (int c = 0; c < 320; ++c) {
        column_offset[c] = offset;
        if (u >= 320) {
            u -= 320;
            ++offset;
        }
        u += w;
    }

    // At high magnification and at 1:1 a row is a few fills or copies; in between, a
    // plain gather through the table is faster.
    Segment segments[320];
    int count = 0;
    for (int c = 0; c < 320 && count <= 32;) {
        const int step = c + 1 < 320 ? column_offset[c + 1] - column_offset[c] : 0;
        int end = c + 1;
        while (end < 320 && column_offset[end] - column_offset[end - 1] == step) ++end;
        segments[count++] = {static_cast<int16_t>(c), static_cast<int16_t>(end - c), column_offset[c], step == 0};
        c = end;
    }
    const bool use_segments = count <= 32;

    int32_t sy = y, v = 0, previous_sy = 0;
    for (int r = 0; r < 200; ++r) {
        uint8_t* out = frame + r * 320;
        if (r > 0 && sy == previous_sy) {
            // A repeated source row: the row above is already what this one must be.
            std::memcpy(out, out - 320, 320);
        } else {
            const uint8_t* row = source + static_cast<intptr_t>(sy) * 320 + x;
            if (use_segments) {
                for (int i = 0; i < count; ++i) {
                    const Segment& g = segments[i];
                    if (g.fill) {
                        std::memset(out + g.start, row[g.offset], static_cast<size_t>(g.length));
                    } else {
                        std::memcpy(out + g.start, row + g.offset, static_cast<size_t>(g.length));
                    }
                }
            } else {
                for (int c = 0; c < 320; ++c) out[c] = row[column_offset[c]];
            }
        }
        previous_sy = sy;
        if (v >= 200) {
            v -= 200;
            ++sy;
        }
        v += h;
    }
}

// A row count of 0 copies nothing (a 16-bit counter tested after its decrement would
// stand for 65,536 rows).
void blit_block(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* destination, const uint8_t* source) {
    if (w <= 0 || h <= 0) return;
    uint8_t* out = destination + static_cast<intptr_t>(y) * 320 + x;
    for (int32_t r = 0; r < h; ++r) {
        std::memcpy(out, source, static_cast<size_t>(w));
        out += 320;
        source += w;
    }
}

// A width or row count of 0 copies nothing.
void blit_block_keyed(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* destination, const uint8_t* source) {
    if (w <= 0 || h <= 0) return;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint8_t* out = destination + static_cast<intptr_t>(y) * 320 + x;
    for (int32_t r = 0; r < h; ++r) {
        int32_t c = 0;
        // Eight bytes at a time: a byte's top bit in `nonzero` is set when the source byte
        // is not 0, and the mask selects those bytes.
        for (; c + 8 <= w; c += 8) {
            uint64_t s, d;
            std::memcpy(&s, source + c, 8);
            std::memcpy(&d, out + c, 8);
            const uint64_t nonzero = (((s & kLow7) + kLow7) | s) & kHigh;
            const uint64_t mask = (nonzero >> 7) * 0xFF;
            d = (s & mask) | (d & ~mask);
            std::memcpy(out + c, &d, 8);
        }
        for (; c < w; ++c) {
            if (source[c] != 0) out[c] = source[c];
        }
        out += 320;
        source += w;
    }
}
