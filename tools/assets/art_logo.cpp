// The logo "VELK studio": bevelled gold letters in the night scene's colours, outlined in the pulse colour.
#include <array>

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

// Light for a face pixel: polished gold as chrome, in horizontal bands across each word. A
// bright highlight band along the top, the reflected sky falling from it to a dark horizon just
// below the middle, and the ground's warm reflection rising from it to the foot. The bands are flat
// tone, one entry a row, never dithered: the curtain repeats and skips rows as it waves, and
// flat bands turn that into reflections running over the metal where a dither would turn into
// streaks. The bevel catches the light where it faces up and left and falls into shade where it
// faces away.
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
    const int32_t v = clamp32((y - w.top) * one / (w.bottom - w.top), 0, one);  // 0 top, one foot
    constexpr int32_t highlight_end = one * 9 / 100, horizon = one * 50 / 100, horizon_end = one * 57 / 100;
    int32_t light;
    if (v < highlight_end)
        light = one;
    else if (v < horizon)
        light = one * 86 / 100 - (v - highlight_end) * one / (horizon - highlight_end) * 40 / 100;
    else if (v < horizon_end)
        light = one * 10 / 100;
    else
        light = one * 30 / 100 + (v - horizon_end) * one / (one - horizon_end) * 52 / 100;
    const int32_t here = raw(x, y);
    if (here < w.bevel) {
        const int32_t gx = d(x + 1, y) - d(x - 1, y);
        const int32_t gy = d(x, y + 1) - d(x, y - 1);
        // Up and to the left of the face is where the distance grows toward the light.
        const int32_t facing = clamp32((gx + gy) * one / 36, -one, one);
        light = light * 6 / 10 + one * 20 / 100 + facing * 40 / 100;
    }
    if (here < 16) light = light * 7 / 10;
    return light;
}

// A glint: a star of four short rays in the brightest gold, where the light catches a corner.
void put_glint(std::vector<uint8_t>& pixels, int32_t gx, int32_t gy, int32_t arm) {
    auto put = [&](int32_t x, int32_t y, int32_t light) {
        if (x >= 0 && y >= 0 && x < W && y < H) pixels[static_cast<size_t>(y * W + x)] = ramp_index(gold, light);
    };
    put(gx, gy, one);
    for (int32_t k = 1; k <= arm; ++k) {
        const int32_t light = one - k * one / (arm + 2);
        put(gx - k, gy, light);
        put(gx + k, gy, light);
        if (k < arm) {  // rows show 1.2 times taller: shorter up and down
            put(gx, gy - k, light);
            put(gx, gy + k, light);
        }
    }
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
        make_word("studio", small, big_x + big_w - small_w, kLogoBottom - text_height(small), gold, 2 * 16 + 8)};

    // Drop shadow first, then outline and faces on top. The outline, the pulse colour, is two
    // pixels wide all round; the shadow is the night scene's black, which reads on its sky.
    constexpr int32_t shadow_dx = 3, shadow_dy = 3;
    constexpr int32_t outline = -28;  // two pixels out, diagonals included, in 1/16 px
    for (const Word& w : words) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                int32_t sx = x - shadow_dx, sy = y - shadow_dy;
                if (sx < 0 || sy < 0) continue;
                if (w.distance[static_cast<size_t>(sy * W + sx)] >= outline)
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
                    px = ramp_index(w.ramp, face_light(w, x, y));
                else if (d >= outline)
                    px = pulse;
            }
        }
    }
    // Glints on the upper left corners of V, E and K, where the moon catches the bevel.
    for (const auto& g :
         {std::array<int32_t, 3>{big_x + 6, kLogoTop + 4, 4}, std::array<int32_t, 3>{big_x + 104, kLogoTop + 4, 3},
          std::array<int32_t, 3>{big_x + 232, kLogoTop + 5, 3}})
        put_glint(art.pixels, g[0], g[1], g[2]);
    return art;
}
