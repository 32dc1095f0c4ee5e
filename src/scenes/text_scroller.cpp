// Text scroller finale: the glyphs one after another in rising smoke, then the music fades out.
#include <memory>

#include "machine/machine.h"
#include "music/music.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

// Entries 0..127 are the smoke, 128..255 the colours of the glyph art.
// clang-format off
const uint8_t scroller_palette[768] = {
    // 0: smoke: black up to dark red
    0, 0, 0,  1, 0, 0,  1, 0, 0,  2, 0, 0,  3, 1, 1,  3, 1, 1,  4, 1, 1,  5, 1, 1,
    6, 1, 1,  6, 1, 1,  7, 1, 1,  8, 1, 1,  8, 2, 2,  9, 2, 2,  10, 2, 2,  10, 2, 2,
    11, 2, 2,  12, 2, 2,  12, 2, 2,  13, 2, 2,  14, 3, 3,  14, 3, 3,  15, 3, 3,  16, 3, 3,
    17, 3, 3,  17, 3, 3,  18, 3, 3,  19, 3, 3,  19, 4, 4,  20, 4, 4,  21, 4, 4,  21, 4, 4,
    22, 4, 4,  23, 4, 4,  23, 4, 4,  24, 4, 4,  25, 5, 5,  25, 5, 5,  26, 5, 5,  27, 5, 5,
    28, 5, 5,  28, 5, 5,  29, 5, 5,  30, 5, 5,  30, 6, 6,  31, 6, 6,  32, 6, 6,  32, 6, 6,
    33, 6, 6,  34, 6, 6,  34, 6, 6,  35, 6, 6,  36, 7, 7,  36, 7, 7,  37, 7, 7,  38, 7, 7,
    39, 7, 7,  39, 7, 7,  40, 7, 7,  41, 7, 7,  41, 8, 8,  42, 8, 8,  43, 8, 8,  43, 8, 8,
    44, 8, 8,
    // 65: smoke: dark red up to yellow
    44, 9, 8,  44, 10, 8,  45, 10, 8,  45, 11, 7,  45, 12, 7,  45, 13, 7,  46, 14, 7,  46, 14, 7,
    46, 15, 7,  46, 16, 7,  47, 17, 7,  47, 18, 6,  47, 18, 6,  47, 19, 6,  48, 20, 6,  48, 21, 6,
    48, 21, 6,  48, 22, 6,  49, 23, 6,  49, 24, 5,  49, 25, 5,  49, 25, 5,  49, 26, 5,  50, 27, 5,
    50, 28, 5,  50, 29, 5,  50, 29, 5,  51, 30, 4,  51, 31, 4,  51, 32, 4,  51, 33, 4,  51, 33, 4,
    52, 34, 4,  52, 35, 4,  52, 36, 4,  53, 37, 3,  53, 37, 3,  53, 38, 3,  53, 39, 3,  54, 40, 3,
    54, 41, 3,  54, 41, 3,  54, 42, 3,  54, 43, 2,  55, 44, 2,  55, 45, 2,  55, 45, 2,  55, 46, 2,
    56, 47, 2,  56, 48, 2,  56, 48, 2,  56, 49, 1,  57, 50, 1,  57, 51, 1,  57, 52, 1,  57, 52, 1,
    58, 53, 1,  58, 54, 1,  58, 55, 1,  58, 56, 0,  59, 56, 0,  59, 57, 0,  59, 58, 0,
    // 128: glyph art: black
    0, 0, 0,
    // 129: greys
    2, 2, 2,  4, 4, 4,  5, 5, 5,  7, 7, 7,  8, 8, 8,  10, 10, 10,  12, 12, 12,  13, 13, 13,
    15, 15, 15,  16, 16, 16,  18, 18, 18,  20, 20, 20,  21, 21, 21,  23, 23, 23,  24, 24, 24,  26, 26, 26,
    28, 28, 28,  29, 29, 29,  31, 31, 31,  32, 32, 32,  34, 34, 34,  36, 36, 36,  37, 37, 37,  39, 39, 39,
    40, 40, 40,  42, 42, 42,  44, 44, 44,  45, 45, 45,  47, 47, 47,  48, 48, 48,  50, 50, 50,  52, 52, 52,
    53, 53, 53,  55, 55, 55,  56, 56, 56,  58, 58, 58,
    // 165: reds, light to dark
    61, 56, 56,  59, 54, 54,  57, 52, 52,  55, 49, 49,  53, 47, 47,  51, 45, 45,  49, 43, 43,  47, 40, 40,
    45, 38, 38,  43, 36, 36,  41, 34, 34,  39, 31, 31,  37, 29, 29,  34, 27, 27,  32, 25, 25,  30, 22, 22,
    28, 20, 20,  26, 18, 18,  24, 16, 16,  22, 13, 13,  20, 11, 11,  18, 9, 9,  16, 7, 7,  14, 4, 4,
    12, 2, 2,  10, 0, 0,
    // 191: olives
    4, 4, 0,  8, 8, 3,  12, 12, 5,  16, 16, 8,
    // 195: near whites
    60, 60, 60,  62, 61, 61,  62, 62, 62,  62, 59, 59,
    // 199: yellows, light to dark
    59, 58, 0,  56, 54, 0,  53, 50, 0,  50, 47, 0,  47, 43, 0,  44, 39, 0,  40, 35, 0,  37, 31, 0,
    34, 28, 0,  31, 24, 0,  28, 20, 0,
    // 210: browns
    30, 18, 8,  28, 16, 8,  26, 14, 7,  25, 13, 7,  23, 11, 7,  21, 9, 6,  19, 7, 6,
    // 217: single colours
    63, 63, 0,  46, 46, 46,  59, 48, 48,
    // 220: pale yellows, light to dark
    55, 55, 36,  51, 51, 33,  47, 47, 30,  43, 43, 28,  39, 39, 25,  36, 36, 22,  32, 32, 19,  28, 28, 17,
    24, 24, 14,  20, 20, 11,
    // 230: single colours
    18, 3, 3,  28, 5, 5,  59, 59, 38,
    // 233: golds
    38, 32, 0,  35, 29, 0,  33, 26, 0,  61, 61, 0,
    // 237: blue greys
    37, 39, 50,  35, 36, 47,  40, 42, 53,  43, 45, 56,  46, 48, 60,
    // 242: dark blues
    7, 6, 17,  10, 9, 20,  13, 13, 24,  16, 16, 27,  20, 20, 31,  23, 23, 34,  26, 27, 38,  29, 30, 41,
    // 250: unused: black
    0, 0, 0,  0, 0, 0,  0, 0, 0,  0, 0, 0,  0, 0, 0,
    // 255: white
    63, 63, 63,
};
// clang-format on

void draw_glyph_keyed(const GlyphSheet& sheet, uint8_t* frame, int32_t glyph, int32_t x, int32_t y) {
    if (glyph < 0 || glyph >= sheet.count) return;
    const Glyph& g = sheet.glyphs[glyph];
    if (g.pixels.size() < size_t(int64_t(g.width) * g.height)) return;
    size_t i = 0;
    for (int32_t j = 0; j < g.height; ++j) {
        const int64_t row = (int64_t(y) + g.y_offset + j) * kScreenWidth + x + g.x_offset;
        for (int32_t k = 0; k < g.width; ++k) {
            const uint8_t value = g.pixels[i++];
            const int64_t offset = row + k;
            if (value != 0 && offset >= 0 && offset < int64_t(kFrameBytes)) frame[offset] = value;
        }
    }
}

// Each pixel reads itself and the three below it before any of them is written, so the pass
// works in place. At the row ends the neighbours wrap into the adjacent rows.
void smoke_filter(uint8_t* frame) {
    for (int32_t p = 50 * kScreenWidth; p < 150 * kScreenWidth; ++p) {
        int32_t n = (frame[p + 320] + frame[p] + frame[p + 319] + frame[p + 321]) / 4;
        if (n >= 128) n -= 10;
        if (n != 0) n -= 1;
        frame[p] = static_cast<uint8_t>(n);
    }
}

namespace {

void show_frame(const FrameBuffer& frame) { screen_copy(0, frame.data(), kFrameBytes); }

}  // namespace

void run_text_scroller() {
    GlyphSheet sheet;
    auto frame = std::make_unique<FrameBuffer>();
    frame->fill(0);
    set_video_mode(kMode13h);
    palette.set_all(scroller_palette);
    load_glyph_sheet(sheet, data_file_path(kGlyphFile).c_str());

    // Each glyph is drawn for 20 frames and left to dissolve for 10; a waiting key ends the run
    // of glyphs but is left in the buffer.
    for (int32_t i = 0; i < sheet.count - 1; ++i) {
        for (int32_t f = 0; f < 30; ++f) {
            smoke_filter(frame->data());
            if (f < 20) draw_glyph_keyed(sheet, frame->data(), i, 160, 130);
            show_frame(*frame);
        }
        if (key_waiting()) break;
    }

    // The last glyph, then the music fades out.
    for (int32_t f = 0; f < 100; ++f) {
        smoke_filter(frame->data());
        if (f < 20) {
            draw_glyph_keyed(sheet, frame->data(), sheet.count - 1, 160, 130);
        } else {
            music_set_volume(static_cast<uint8_t>(192 - 192 * f / 99));
        }
        show_frame(*frame);
    }

    set_video_mode(kModeText);
    frame.reset();
}
