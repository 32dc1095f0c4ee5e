// The finale's words: a bold stroke font shaded in ramps of the finale's colours.
#include <string>

#include "art.h"
#include "art_font.h"

namespace {

// Entries of the finale's colours, dark to light, that the glyph faces are shaded with.
struct IndexRamp {
    std::vector<uint8_t> entries;
};

IndexRamp run(int32_t from, int32_t to) {
    IndexRamp r;
    int32_t step = from <= to ? 1 : -1;
    for (int32_t i = from;; i += step) {
        r.entries.push_back(static_cast<uint8_t>(i));
        if (i == to) break;
    }
    return r;
}

uint8_t pick(const IndexRamp& ramp, int32_t light, int32_t x, int32_t y) {
    Ramp span{0, static_cast<int32_t>(ramp.entries.size())};
    return ramp.entries[dither(span, light, x, y)];
}

constexpr uint8_t outline_index = 128;

Glyph shade_word(const std::string& word, const IndexRamp& ramp) {
    // Five rows a grid step up and a pen 7.5 rows high: square on the screen at six pixels a
    // step across; long words are set narrower across, never lower.
    StrokeStyle style{};
    for (int32_t unit = 6; unit >= 3; --unit) {
        style = {unit, unit + (unit + 1) / 2, unit - 1, 5 * 8, 60};
        if (text_width(word, style) + 2 <= 310) break;
    }
    Mask mask = render_text(word, style, 1);
    std::vector<int32_t> sd = signed_distance(mask, 4);
    Glyph g;
    g.width = mask.width;
    g.height = mask.height;
    g.x_offset = -g.width / 2;
    g.y_offset = (95 + 149 + 1) / 2 - g.height / 2 - 130;
    g.pixels.assign(static_cast<size_t>(g.width * g.height), 0);
    int32_t top = 1;
    int32_t face_h = g.height - 2;
    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            size_t i = static_cast<size_t>(y * g.width + x);
            int32_t d = sd[i];
            if (d < 0) {
                if (d >= -16) g.pixels[i] = outline_index;
                continue;
            }
            auto at = [&](int32_t px, int32_t py) {
                px = clamp32(px, 0, g.width - 1);
                py = clamp32(py, 0, g.height - 1);
                return clamp32(sd[static_cast<size_t>(py * g.width + px)], -16, 40);
            };
            // Vertical sheen: a glint along the top, the metal's own colour through the middle,
            // darkest below it and a reflected glow at the foot.
            int32_t v = (y - top) * one / face_h;
            int32_t light = one * 92 / 100 - v * 9 / 10;
            if (v < one / 10) light = one;
            if (v > one * 5 / 8) light += (v - one * 5 / 8) * 3 / 4;
            // Bevel along the edges, lit from the upper left.
            if (d < 40) {
                int32_t gx = at(x + 1, y) - at(x - 1, y);
                int32_t gy = at(x, y + 1) - at(x, y - 1);
                int32_t facing = (gx + gy) * one / 64;
                light += facing * (40 - d) / 40;
            }
            g.pixels[i] = pick(ramp, light, x, y);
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
    IndexRamp ember = run(186, 165);   // deep red up to a pink white
    IndexRamp silver = run(133, 164);  // greys
    IndexRamp gold = run(209, 199);    // ochre up to yellow, then to a pale glint
    gold.entries.push_back(236);
    gold.entries.push_back(217);
    gold.entries.push_back(232);

    struct Word {
        const char* text;
        const IndexRamp* ramp;
    };
    const Word words[] = {
        {"VELK", &gold},     {"STUDIO", &gold},     {"PRESENTED", &silver}, {"A NIGHT", &ember}, {"AT THE", &ember},
        {"TEMPLE", &ember},  {"CODE", &silver},     {"VEX", &gold},         {"NIBBLE", &gold},   {"GRAPHICS", &silver},
        {"MOIRE", &gold},    {"KESTREL", &gold},    {"THANKS", &silver},    {"FOR", &silver},    {"WATCHING", &silver},
        {"SEE YOU", &ember}, {"NEXT TIME", &ember}, {"VELK STUDIO", &gold},
    };
    std::vector<Glyph> glyphs;
    for (const Word& w : words) glyphs.push_back(shade_word(w.text, *w.ramp));
    return glyphs;
}
