// The ornament tile: an eight-fold flower on black whose contours carry a cyclic fire palette.
#include <cstdlib>

#include "art.h"

namespace {

int32_t wrap254(int32_t v) {
    int32_t m = v % 254;
    return m < 0 ? m + 254 : m;
}

// One loop of fire colours over entries 1..254, by heat from the top entries down: a long
// dark-red run (the upper entries, and on past the wrap with a dip to black), a short red and
// orange, a narrow yellow-white peak at entry 147, then a dim red run back up to the dark. `at` is
// the entry less one; the last key runs back into the first. Neighbours differ by at most 3
// steps summed over r, g and b.
//
// The fire scene's field sits mostly in the upper entries (half its cells above 225, a quarter
// below 200) and moves several entries a shown frame; its blobs are valleys below that level,
// deepest in their cores, and the cells just past its wrap, the holes, are the lowest of all. So
// the upper entries are the dark body, a red that falls slowly to near black, so that its
// luminance and its linear red less green and blue hardly change from entry to entry (a change
// of either is a flash); the blobs' rims take the red and orange, their cores the peak, and the
// holes are black specks. A core that sinks past the peak shows orange inside a white rim.
//
// The scenes fade these entries one step per component and frame while the tiles cycle them one
// entry down a frame. A colour rises through (k, k, min(b, k)) from black, so blue stays at 0.55
// of green or above wherever green is high (below it that rise would pass a muddy olive), and
// the white's blue is close to its green, so that it fades out through warm greys.
struct Key {
    int32_t at;
    Rgb colour;
};
constexpr Key fire_keys[] = {
    {0, {18, 1, 1}},     {12, {18, 1, 1}},    {24, {2, 0, 0}},     {52, {44, 9, 5}},
    {106, {48, 11, 7}},  {125, {63, 34, 20}}, {146, {63, 57, 52}}, {161, {63, 40, 24}},
    {183, {54, 18, 11}}, {197, {34, 5, 3}},   {201, {26, 3, 2}},   {253, {18, 1, 1}},
};

void set_fire_loop(Palette6& palette) {
    constexpr int32_t key_count = sizeof fire_keys / sizeof fire_keys[0];
    for (int32_t k = 0; k < key_count; ++k) {
        const Key& a = fire_keys[k];
        const Key& b = fire_keys[(k + 1) % key_count];
        const int32_t span = (k + 1 < key_count ? b.at : 254) - a.at;
        for (int32_t num = 0; num < span; ++num) {
            auto mix = [&](int32_t ca, int32_t cb) { return (ca * (span - num) + cb * num + span / 2) / span; };
            set_colour(palette, 1 + a.at + num,
                       {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)});
        }
    }
    set_colour(palette, 0, {0, 0, 0});
    set_colour(palette, 255, {0, 0, 0});
}

}  // namespace

Art draw_tile() {
    Art art;
    art.width = 50;
    art.height = 50;
    art.pixels.assign(2500, 0);
    set_fire_loop(art.palette);

    // The tile turns about pixel (20, 20), so the ornament is centred there. It is drawn round
    // on the screen, where a pixel is 1.2 times taller than wide: distances count a row as 6/5
    // of a column.
    //
    // An eight-petalled flower on black. Each pixel's entry is a phase along the loop that grows
    // outward and follows the petals' outline, every contour a smaller flower, and runs ahead
    // along each petal's axis, so cycling moves light out through the petals, down their middles
    // first. The entries change smoothly inside the flower:
    // a turned copy (nearest pixel) then moves a pixel only to a near entry, where a sharp edge
    // inside would strobe. The petals and the centre have a two-pixel shaded edge, a band whose
    // phase lags behind. Around the petals the ground is black, entry 0, which never cycles: the
    // black joins from tile to tile, so the screen reads as flowers on one dark ground rather than
    // as stripes of light and dark.
    constexpr int32_t flower = 110;  // phase across the flower, centre to tips
    constexpr int32_t vein = 64;     // how far a petal's axis runs ahead of its flanks
    constexpr int32_t edge_lag = 24, centre_lag = 20;
    constexpr int32_t centre16 = 16 * 9 / 2;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const int32_t dx = x - 20;
            const int32_t dy16 = (20 - y) * 16 * 6 / 5;
            const int32_t r16 = static_cast<int32_t>(isqrt(static_cast<int64_t>(dx * 16) * (dx * 16) +
                                                           static_cast<int64_t>(dy16) * dy16));  // radius, 1/16 px
            // Fold eight ways with mirrors: f runs 0..4096 from a petal's axis to between two.
            const int32_t sector = angle16(dx * 5, (20 - y) * 6) & 8191;
            const int32_t f = sector <= 4096 ? sector : 8192 - sector;
            // The petals' outline, inside the inscribed circle: 19 px at the tips, 10 between
            // them, round at the tip.
            const int32_t petal16 = 16 * 19 - static_cast<int32_t>(int64_t{16 * 9} * f / 4096 * f / 4096);
            int32_t phase;
            if (r16 >= petal16) {
                art.pixels[static_cast<size_t>(y * 40 + x)] = 0;
                continue;
            }
            if (r16 < centre16) {
                phase = r16 * flower / 4 / centre16;
                if (centre16 - r16 < 32) phase -= centre_lag * (32 - (centre16 - r16)) / 32;
            } else {
                phase = flower / 4 + (r16 - centre16) * (flower - flower / 4) / (petal16 - centre16);
                if (petal16 - r16 < 32) phase -= edge_lag * (32 - (petal16 - r16)) / 32;
                phase += vein * (4096 - f) / 4096;
            }
            art.pixels[static_cast<size_t>(y * 40 + x)] = static_cast<uint8_t>(1 + wrap254(phase));
        }
    }
    // The rest of the file: a smooth sweep through the cycle.
    for (int32_t i = 1600; i < 2500; ++i) {
        art.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (i - 1600) * 254 / 900);
    }
    return art;
}
