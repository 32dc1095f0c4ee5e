// The magnifying scaler and the block copies.
#include "draw/draw.h"

#include <cstring>

void stretch_window(uint8_t* frame, const uint8_t* source, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The horizontal walk is the same on every row: work it out once. Column c shows
    // source column x + column_offset[c]; the value fetched after the last column is
    // never written, so it is not read either.
    int32_t column_offset[320];
    int32_t u = 0, offset = 0;
    for (int c = 0; c < 320; ++c) {
        column_offset[c] = offset;
        if (u >= 320) {
            u -= 320;
            ++offset;
        }
        u += w;
    }

    int32_t sy = y, v = 0, previous_sy = 0;
    for (int r = 0; r < 200; ++r) {
        uint8_t* out = frame + r * 320;
        if (r > 0 && sy == previous_sy) {
            // A repeated source row: the row above is already what this one must be.
            std::memcpy(out, out - 320, 320);
        } else {
            const uint8_t* row = source + static_cast<intptr_t>(sy) * 320 + x;
            int c = 0;
            while (c < 320) {
                // Runs of one source pixel are common at high magnification.
                const int32_t o = column_offset[c];
                const uint8_t value = row[o];
                int end = c + 1;
                while (end < 320 && column_offset[end] == o) ++end;
                std::memset(out + c, value, static_cast<size_t>(end - c));
                c = end;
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
    uint8_t* out = destination + static_cast<intptr_t>(y) * 320 + x;
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            if (source[c] != 0) out[c] = source[c];
        }
        out += 320;
        source += w;
    }
}
