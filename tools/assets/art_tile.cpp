// The ornament tile: an eight-fold rosette indexed by angle and radius, on a cyclic palette.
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

    // One loop of hues over entries 1..254: violet, magenta, rose, amber, gold, jade, azure, indigo.
    const Rgb keys[] = {{8, 3, 22}, {28, 5, 36}, {52, 12, 28}, {62, 36, 10},
                        {60, 58, 30}, {18, 48, 34}, {6, 28, 50}, {5, 10, 34}};
    constexpr int32_t key_count = 8;
    for (int32_t i = 0; i < 254; ++i) {
        int32_t pos = i * key_count;  // in 1/254 key steps
        int32_t k = pos / 254;
        int32_t num = pos % 254;
        const Rgb& a = keys[k];
        const Rgb& b = keys[(k + 1) % key_count];
        auto mix = [&](int32_t ca, int32_t cb) { return (ca * (254 - num) + cb * num + 127) / 254; };
        set_colour(art.palette, 1 + i, {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)});
    }
    set_colour(art.palette, 0, {0, 0, 0});
    set_colour(art.palette, 255, {0, 0, 0});

    // The tile turns about pixel (20, 20), so the ornament is centred there.
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            int32_t dx = x - 20;
            int32_t dy = 20 - y;
            int32_t r16 = static_cast<int32_t>(isqrt(static_cast<int64_t>(dx * dx + dy * dy) * 256));  // radius, 1/16 px
            int32_t a = angle16(dx, dy);
            // Fold eight ways with mirrors: f runs 0..4096 from a petal's axis to its edge.
            int32_t sector = a & 8191;
            int32_t f = (sector <= 4096 ? sector : 8192 - sector);
            // Petal outline: the radius of the rosette's edge at this angle.
            int32_t petal16 = 16 * 12 + (4096 - f) * 16 * 6 / 4096;
            int32_t index;
            if (std::abs(r16 - petal16) < 12 || std::abs(r16 - 16 * 4) < 10) {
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
