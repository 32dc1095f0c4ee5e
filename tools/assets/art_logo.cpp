// The logo "VELK studio": bevelled gold letters in the night scene's colours, outlined in the pulse colour.
#include "art.h"
#include "art_font.h"

namespace {

using namespace ruvo_colours;

constexpr int32_t W = 320;
constexpr int32_t H = 200;

// The rows the two words span together.
constexpr int32_t kLogoTop = 58, kLogoBottom = 160;

struct Word {
    Mask mask{};
    std::vector<int32_t> distance;
    Ramp ramp{};
    int32_t bevel = 0;  // sixteenths of a pixel
    int32_t top = 0, bottom = 0;
};

Word make_word(const std::string& text, StrokeStyle style, int32_t x, int32_t y, Ramp ramp, int32_t bevel) {
    Word w;
    w.mask.width = W;
    w.mask.height = H;
    w.mask.coverage.assign(static_cast<size_t>(W * H), 0);
    draw_text(w.mask, text, style, x, y);
    w.distance = signed_distance(w.mask, 6);
    w.ramp = ramp;
    w.bevel = bevel;
    w.top = y;
    w.bottom = y + text_height(style);
    return w;
}

// Light for a face pixel. Both words are one gold lit by one light, the moon's, high on the
// left: the face darkens smoothly from a broad glow at the top toward the foot, the bevel
// catches the light where it faces up and left and falls into shade where it faces away,
// and the top of every stroke takes a thin glint. No horizon line: a chrome reflection
// would make each word a mirror of its own.
int32_t face_light(const Word& w, int32_t x, int32_t y) {
    auto raw = [&](int32_t px, int32_t py) {
        px = clamp32(px, 0, W - 1);
        py = clamp32(py, 0, H - 1);
        return clamp32(w.distance[static_cast<size_t>(py * W + px)], -16, w.bevel);
    };
    // Softened over 3 x 3 so that diagonal edges do not shade in steps.
    auto d = [&](int32_t px, int32_t py) {
        int32_t sum = 0;
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) sum += raw(px + i, py + j);
        return sum / 9;
    };
    // The height the light falls from is the logo's, not the word's: one light for both words.
    int32_t v = clamp32((y - kLogoTop) * one / (kLogoBottom - kLogoTop), 0, one);
    int32_t light = one * 90 / 100 - v * 32 / 100 - (x - W / 2) * one / (W * 6);
    int32_t here = raw(x, y);
    if (here < w.bevel) {
        int32_t gx = d(x + 1, y) - d(x - 1, y);
        int32_t gy = d(x, y + 1) - d(x, y - 1);
        // Up and to the left of the face is where the distance grows toward the light.
        int32_t facing = clamp32((gx + gy) * one / 36, -one, one);
        light = light * 7 / 10 + one * 12 / 100 + facing * 45 / 100;
    } else if (raw(x, y - 2) < w.bevel && raw(x, y - 1) >= w.bevel) {
        light += one / 6;  // the glint along the top of the face
    }
    if (here < 16) light = light * 7 / 10;
    return light;
}

}  // namespace

Art draw_logo(const Palette6& ruvo_palette) {
    Art art;
    art.width = W;
    art.height = H;
    art.palette = ruvo_palette;
    art.pixels.assign(static_cast<size_t>(W * H), 0);

    const StrokeStyle big = shown_style(10, 14, 10);
    const StrokeStyle small = shown_style(5, 7, 4);
    int32_t big_w = text_width("VELK", big);
    int32_t big_x = (W - big_w) / 2;
    int32_t small_w = text_width("studio", small);
    Word words[2] = {
        make_word("VELK", big, big_x, kLogoTop, gold, 5 * 16),
        make_word("studio", small, big_x + big_w - small_w - 4, kLogoBottom - text_height(small), gold, 2 * 16 + 8)};

    // Drop shadow first, then outline and faces on top.
    constexpr int32_t shadow_dx = 3, shadow_dy = 3;
    for (const Word& w : words) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                int32_t sx = x - shadow_dx, sy = y - shadow_dy;
                if (sx < 0 || sy < 0) continue;
                if (w.distance[static_cast<size_t>(sy * W + sx)] >= -40)
                    art.pixels[static_cast<size_t>(y * W + x)] = sky.start;
            }
        }
    }
    for (const Word& w : words) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                int32_t d = w.distance[static_cast<size_t>(y * W + x)];
                uint8_t& px = art.pixels[static_cast<size_t>(y * W + x)];
                if (d >= 0)
                    px = dither(w.ramp, face_light(w, x, y), x, y);
                else if (d >= -40)
                    px = pulse;
            }
        }
    }
    return art;
}
