// The finale's words: a bold stroke font shaded in ramps of the finale's colours.
#include <string>

#include "art.h"
#include "art_font.h"

namespace {

// How a word's face is shaded: chrome, a sky band over a dark horizon over a ground band, with
// a bright rim, each a run of entries of the finale's colours from dark to light. The smoke filter
// takes 11 off every value of 128 and above (and averages each pixel with the three below it), so
// a word that is no longer redrawn steps down its index by 11 a frame: the runs keep to entries
// whose every such step is darker, so the word chars and then goes up in the smoke's colours
// instead of flipping through lighter colours of the runs below it.
struct Style {
    std::vector<uint8_t> sky;     // upper half, dark to light
    std::vector<uint8_t> ground;  // lower half, dark to light
    std::vector<uint8_t> rim;     // the top rows and the edges of the sky, dark to light
};

std::vector<uint8_t> run(int32_t from, int32_t to) {
    std::vector<uint8_t> r;
    const int32_t step = from <= to ? 1 : -1;
    for (int32_t i = from;; i += step) {
        r.push_back(static_cast<uint8_t>(i));
        if (i == to) break;
    }
    return r;
}

uint8_t pick(const std::vector<uint8_t>& ramp, int32_t light, int32_t x, int32_t y) {
    return ramp[dither(Ramp{0, static_cast<int32_t>(ramp.size())}, light, x, y)];
}

// Black entries of the glyph art: the outline that keeps a word apart from the smoke behind it.
constexpr uint8_t outline_index = 128;

Glyph shade_word(const std::string& word, const Style& style) {
    // Five rows a grid step up and a pen 7.5 rows high: square on the screen at six pixels a
    // step across; long words are set narrower across, never lower. Two pixels round the
    // letters for the outline.
    constexpr int32_t margin = 2;
    StrokeStyle pen{};
    for (int32_t unit = 6; unit >= 3; --unit) {
        pen = {unit, unit + (unit + 1) / 2, unit - 1, 5 * 8, 60};
        if (text_width(word, pen) + 2 * margin <= 314) break;
    }
    Mask mask = render_text(word, pen, margin);
    std::vector<int32_t> sd = signed_distance(mask, 4);
    Glyph g;
    g.width = mask.width;
    g.height = mask.height;
    g.x_offset = -g.width / 2;
    g.y_offset = (95 + 149 + 1) / 2 - g.height / 2 - 130;
    g.pixels.assign(static_cast<size_t>(g.width * g.height), 0);
    const std::vector<const std::vector<uint8_t>*> runs = {&style.sky, &style.ground, &style.rim};
    const int32_t top = margin, face_h = g.height - 2 * margin;
    auto at = [&](int32_t px, int32_t py) {
        px = clamp32(px, 0, g.width - 1);
        py = clamp32(py, 0, g.height - 1);
        return clamp32(sd[static_cast<size_t>(py * g.width + px)], -16, 40);
    };
    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            const size_t i = static_cast<size_t>(y * g.width + x);
            const int32_t d = sd[i];
            if (d < 0) {
                // Two pixels round the letters, diagonals included.
                if (d >= -28) g.pixels[i] = outline_index;
                continue;
            }
            // Chrome: a glint along the top, the sky falling to a dark horizon a little below the
            // middle, the ground rising from it to a bright foot. r: sky 0, ground 1, rim 2.
            const int32_t v = (y - top) * one / face_h;  // 0 at the top of the face, one at its foot
            constexpr int32_t glint_end = one * 14 / 100, horizon = one * 56 / 100;
            int32_t light;
            int32_t r;
            if (v < glint_end) {
                r = 2;
                light = one - v * 2;
            } else if (v < horizon) {
                r = 0;
                light = one - (v - glint_end) * one / (horizon - glint_end) * 90 / 100;
            } else {
                r = 1;
                light = one * 15 / 100 + (v - horizon) * one / (one - horizon) * 85 / 100;
            }
            // The rim, two pixels wide, catches the light all round, brightest to the upper left.
            // A darker edge would not hold: beside the outline the smoke's average takes in the
            // black, which lands the edge in the smoke's yellows within two passes.
            if (d < 32) {
                const int32_t gx = at(x + 1, y) - at(x - 1, y);
                const int32_t gy = at(x, y + 1) - at(x, y - 1);
                const int32_t facing = clamp32((gx + gy) * one / 48, 0, one);  // toward the upper left
                light = one * 74 / 100 + facing * 26 / 100;
                r = r == 1 ? 1 : 2;
            }
            g.pixels[i] = pick(*runs[static_cast<size_t>(r)], light, x, y);
        }
    }
    return g;
}

}  // namespace

Palette6 finale_palette() {
    Palette6 p{};
    set_ramp(p, {0, 65}, {{0, 0, 0}, {44, 8, 8}});
    set_ramp(p, {64, 64}, {{44, 8, 8}, {59, 58, 0}});
    set_colour(p, 128, {0, 0, 0});
    set_ramp(p, {129, 36}, {{2, 2, 2}, {58, 58, 58}});
    set_ramp(p, {165, 26}, {{61, 56, 56}, {10, 0, 0}});
    set_ramp(p, {191, 4}, {{4, 4, 0}, {16, 16, 8}});
    set_colour(p, 195, {60, 60, 60});
    set_colour(p, 196, {62, 61, 61});
    set_colour(p, 197, {62, 62, 62});
    set_colour(p, 198, {62, 59, 59});
    set_ramp(p, {199, 11}, {{59, 58, 0}, {28, 20, 0}});
    set_ramp(p, {210, 7}, {{30, 18, 8}, {19, 7, 6}});
    set_colour(p, 217, {63, 63, 0});
    set_colour(p, 218, {46, 46, 46});
    set_colour(p, 219, {59, 48, 48});
    set_ramp(p, {220, 10}, {{55, 55, 36}, {20, 20, 11}});
    set_colour(p, 230, {18, 3, 3});
    set_colour(p, 231, {28, 5, 5});
    set_colour(p, 232, {59, 59, 38});
    set_colour(p, 233, {38, 32, 0});
    set_colour(p, 234, {35, 29, 0});
    set_colour(p, 235, {33, 26, 0});
    set_colour(p, 236, {61, 61, 0});
    set_colour(p, 237, {37, 39, 50});
    set_colour(p, 238, {35, 36, 47});
    set_colour(p, 239, {40, 42, 53});
    set_colour(p, 240, {43, 45, 56});
    set_colour(p, 241, {46, 48, 60});
    set_ramp(p, {242, 8}, {{7, 6, 17}, {29, 30, 41}});
    set_colour(p, 255, {63, 63, 63});
    return p;
}

std::vector<Glyph> draw_glyphs() {
    // Steel for the words, rose over steel for the names: the greys 150..164 and the lightest
    // reds 165..169, the only entries from which every step of 11 is darker than the last.
    const std::vector<uint8_t> steel_run = run(150, 164), rose_run = run(169, 165);
    const Style steel{steel_run, steel_run, run(160, 164)};
    const Style rose{rose_run, steel_run, run(167, 165)};
    struct Word {
        const char* text;
        const Style* style;
    };
    const Word words[] = {
        {"VELK", &rose},    {"STUDIO", &rose},    {"PRESENTED", &steel}, {"A NIGHT", &steel},   {"AT THE", &steel},
        {"TEMPLE", &steel}, {"CODE", &steel},     {"VEX", &rose},        {"NIBBLE", &rose},     {"GRAPHICS", &steel},
        {"MOIRE", &rose},   {"KESTREL", &rose},   {"MUSIC", &steel},     {"CADENCE", &rose},    {"THANKS", &steel},
        {"FOR", &steel},    {"WATCHING", &steel}, {"SEE YOU", &steel},   {"NEXT TIME", &steel}, {"VELK STUDIO", &rose},
    };
    std::vector<Glyph> glyphs;
    for (const Word& w : words) glyphs.push_back(shade_word(w.text, *w.style));
    return glyphs;
}
