// The ornament tile: an eight-fold rosette indexed by angle and radius, on a cyclic warm palette.
#include <cstdlib>

#include "art.h"

namespace {

int32_t wrap254(int32_t v) {
    int32_t m = v % 254;
    return m < 0 ? m + 254 : m;
}

}  // namespace

Art draw_tile() {
    Art art;
    art.width = 50;
    art.height = 50;
    art.pixels.assign(2500, 0);

    // One loop of warm colours over entries 1..254, the colours of a fire: black, deep red,
    // red, orange, a short run of gold and near white, and back down. The fire scene draws with
    // this palette, its field mostly in the upper entries, so those are red and orange and the
    // lower middle is the white heat. `at` is the entry less one; the last key runs back into
    // the first. Neighbours differ by at most 3 steps summed over r, g and b.
    //
    // The scenes fade these entries one step per component and frame (in from black, out to
    // black): a colour passes through (k, k, min(b, k)) while its red and green both still
    // rise, and keeps its red - green gap on the way down. So green stays low and blue close
    // to it wherever the loop is not white-hot: the reds then fade through deeper reds and
    // the gold through a warm grey, never through a muddy olive.
    struct Key {
        int32_t at;
        Rgb colour;
    };
    const Key keys[] = {{0, {0, 0, 0}},      {30, {30, 1, 1}},    {64, {50, 6, 4}},    {96, {62, 18, 11}},
                        {122, {63, 36, 22}}, {142, {63, 50, 38}}, {156, {63, 61, 55}}, {176, {63, 44, 30}},
                        {200, {62, 22, 13}}, {222, {50, 7, 4}},   {238, {26, 0, 0}}};
    constexpr int32_t key_count = sizeof keys / sizeof keys[0];
    for (int32_t k = 0; k < key_count; ++k) {
        const Key& a = keys[k];
        const Key& b = keys[(k + 1) % key_count];
        const int32_t span = (k + 1 < key_count ? b.at : 254) - a.at;
        for (int32_t num = 0; num < span; ++num) {
            auto mix = [&](int32_t ca, int32_t cb) { return (ca * (span - num) + cb * num + span / 2) / span; };
            set_colour(art.palette, 1 + a.at + num,
                       {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)});
        }
    }
    set_colour(art.palette, 0, {0, 0, 0});
    set_colour(art.palette, 255, {0, 0, 0});

    // The tile turns about pixel (20, 20), so the ornament is centred there. It is drawn round
    // on the screen, where a pixel is 1.2 times taller than wide: distances count a row as 6/5
    // of a column. The black outlines are three pixels wide and the petals' tips blunt, so
    // that a turned copy (nearest pixel, no filtering) keeps them whole lines.
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            int32_t dx = x - 20;
            int32_t dy = (20 - y) * 6 / 5;
            int32_t dy16 = (20 - y) * 16 * 6 / 5;
            int32_t r16 = static_cast<int32_t>(isqrt(static_cast<int64_t>(dx * 16) * (dx * 16) +
                                                     static_cast<int64_t>(dy16) * dy16));  // radius, 1/16 px
            int32_t a = angle16(dx * 5, (20 - y) * 6);
            // Fold eight ways with mirrors: f runs 0..4096 from a petal's axis to its edge.
            int32_t sector = a & 8191;
            int32_t f = (sector <= 4096 ? sector : 8192 - sector);
            // Petal outline: the radius of the rosette's edge at this angle, broad and round at the tip.
            int32_t petal16 = 16 * 11 + (4096 - static_cast<int32_t>(int64_t{f} * f / 4096)) * 16 * 7 / 4096;
            int32_t index;
            if (std::abs(r16 - petal16) < 24 || std::abs(r16 - 16 * 4) < 20) {
                index = 0;
            } else if (r16 < 16 * 4) {
                index = 1 + wrap254(r16 * 10 / 16);
            } else if (r16 < petal16) {
                // Inside the petals: rings bent along each petal.
                index = 1 + wrap254(r16 * 7 / 16 + f * 60 / 4096);
            } else {
                // Outside: a diamond lattice that runs the other way round.
                int32_t ax = std::abs(dx);
                int32_t ay = std::abs(dy);
                int32_t diamond = ax + ay;
                int32_t square = ax > ay ? ax : ay;
                index = 1 + wrap254(127 - diamond * 6 + square * 3 - f * 30 / 4096);
            }
            art.pixels[static_cast<size_t>(y * 40 + x)] = static_cast<uint8_t>(index);
        }
    }
    // The rest of the file: a smooth sweep through the cycle.
    for (int32_t i = 1600; i < 2500; ++i) {
        art.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (i - 1600) * 254 / 900);
    }
    return art;
}
