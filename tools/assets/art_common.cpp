// Integer drawing kit for the generated art: palettes as ramps, hashed noise, dithering, shapes.
#include "art_common.h"

#include <cstdio>
#include <cstdlib>

#include "output/output.h"

// Supplies the integer arithmetic from which pictures are built, so the same inputs give the same
// pixels without floating point. Colours are written as clamped 6-bit triples, three palette bytes
// per index, and ramps are filled by blending key colours. Lattice noise is hashed from
// coordinates and a seed, then summed over octaves into a 12-bit light value, which the dithering
// functions turn into a palette index inside a ramp. Angles use 65536 steps per turn, and the last
// function expands indexed pixels to RGB for a PNG.
void set_colour(Palette6& palette, int32_t index, Rgb colour) {
    palette[static_cast<size_t>(index) * 3 + 0] = static_cast<uint8_t>(clamp32(colour.r, 0, 63));
    palette[static_cast<size_t>(index) * 3 + 1] = static_cast<uint8_t>(clamp32(colour.g, 0, 63));
    palette[static_cast<size_t>(index) * 3 + 2] = static_cast<uint8_t>(clamp32(colour.b, 0, 63));
}

Rgb colour_of(const Palette6& palette, int32_t index) {
    size_t i = static_cast<size_t>(index) * 3;
    return {palette[i], palette[i + 1], palette[i + 2]};
}

// Adding den / 2 before the division rounds to nearest, which holds because the components are not
// negative and den is positive.
static int32_t mix_component(int32_t a, int32_t b, int32_t num, int32_t den) {
    return (a * (den - num) + b * num + den / 2) / den;
}

void set_ramp(Palette6& palette, Ramp ramp, std::initializer_list<Rgb> keys) {
    std::vector<Rgb> k(keys);
    if (k.empty() || ramp.count <= 0) return;
    if (k.size() == 1 || ramp.count == 1) {
        for (int32_t i = 0; i < ramp.count; ++i) set_colour(palette, ramp.start + i, k[0]);
        return;
    }
    // With 3 keys and 5 entries, segments is 2 and span is 4: entry 1 has pos 2, so it lies 2/4 of
    // the way from key 0 to key 1.
    int32_t segments = static_cast<int32_t>(k.size()) - 1;
    int32_t span = ramp.count - 1;
    for (int32_t i = 0; i < ramp.count; ++i) {
        // Position along the keys as segment + num / span.
        int32_t pos = i * segments;
        int32_t seg = pos / span;
        int32_t num = pos % span;
        // The last entry lands exactly on the final key, where seg + 1 would index past the keys,
        // so it is expressed as the full end of the last segment.
        if (seg >= segments) {
            seg = segments - 1;
            num = span;
        }
        const Rgb& a = k[static_cast<size_t>(seg)];
        const Rgb& b = k[static_cast<size_t>(seg) + 1];
        set_colour(palette, ramp.start + i,
                   {mix_component(a.r, b.r, num, span), mix_component(a.g, b.g, num, span),
                    mix_component(a.b, b.b, num, span)});
    }
}

int32_t luminance(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Finds the root's binary digits from the top, rounding down; bit must remain a power of four. For
// 10, bit starts at 4 and the result is 3.
int64_t isqrt(int64_t v) {
    if (v <= 0) return 0;
    int64_t r = 0;
    int64_t bit = int64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// The edges may be given in falling order, since both differences then change sign. A quarter of
// the way, t = 1024, gives 640.
int32_t smoothstep(int32_t edge0, int32_t edge1, int32_t x) {
    if (edge1 == edge0) return x < edge0 ? 0 : one;
    int64_t t = (static_cast<int64_t>(x - edge0) * one) / (edge1 - edge0);
    if (t <= 0) return 0;
    if (t >= one) return one;
    return static_cast<int32_t>(t * t * (3 * one - 2 * t) / (int64_t{one} * one));
}

int32_t lerp(int32_t a, int32_t b, int32_t t) {
    return a + static_cast<int32_t>((static_cast<int64_t>(b - a) * t) / one);
}

uint32_t hash32(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

int32_t value_noise(int32_t x8, int32_t y8, uint32_t seed) {
    // The arithmetic shift rounds down and the mask keeps a positive fraction, so cells join
    // without a seam across zero: -1 becomes cell -1, fraction 255.
    int32_t xi = x8 >> 8;
    int32_t yi = y8 >> 8;
    int32_t fx = x8 & 255;
    int32_t fy = y8 & 255;
    int32_t sx = (fx * fx * (768 - 2 * fx)) >> 16;
    int32_t sy = (fy * fy * (768 - 2 * fy)) >> 16;
    auto at = [&](int32_t cx, int32_t cy) { return static_cast<int32_t>(hash32(cx, cy, seed) >> 20); };
    int32_t a = at(xi, yi);
    int32_t b = at(xi + 1, yi);
    int32_t c = at(xi, yi + 1);
    int32_t d = at(xi + 1, yi + 1);
    int32_t top = a + (((b - a) * sx) >> 8);
    int32_t bottom = c + (((d - c) * sx) >> 8);
    return top + (((bottom - top) * sy) >> 8);
}

// Needs at least one octave, because the sum is divided by the total weight.
int32_t fractal_noise(int32_t x8, int32_t y8, int32_t octaves, uint32_t seed) {
    int64_t total = 0;
    int64_t weights = 0;
    int32_t weight = 1 << 12;
    for (int32_t o = 0; o < octaves; ++o) {
        uint32_t s = seed + static_cast<uint32_t>(o) * 1013u;
        // Hashed offsets shift the octaves against each other, so their lattice points do not line
        // up at the origin.
        int32_t ox = static_cast<int32_t>(hash32(o, 7, seed) & 0xFFFF);
        int32_t oy = static_cast<int32_t>(hash32(o, 11, seed) & 0xFFFF);
        total += static_cast<int64_t>(value_noise((x8 << o) + ox, (y8 << o) + oy, s)) * weight;
        weights += weight;
        weight >>= 1;
    }
    return static_cast<int32_t>(total / weights);
}

int32_t ridged_noise(int32_t x8, int32_t y8, int32_t octaves, uint32_t seed) {
    int64_t total = 0;
    int64_t weights = 0;
    int32_t weight = 1 << 12;
    for (int32_t o = 0; o < octaves; ++o) {
        uint32_t s = seed + static_cast<uint32_t>(o) * 7919u;
        int32_t ox = static_cast<int32_t>(hash32(o, 3, seed) & 0xFFFF);
        int32_t oy = static_cast<int32_t>(hash32(o, 5, seed) & 0xFFFF);
        int32_t n = value_noise((x8 << o) + ox, (y8 << o) + oy, s);
        // Folds the noise about its middle: n = 0 and n = 4095 give 0, while 2047 and 2048 give
        // the peak, 4094.
        int32_t ridge = one - 1 - std::abs(2 * n - (one - 1));
        total += static_cast<int64_t>(ridge) * weight;
        weights += weight;
        weight >>= 1;
    }
    return static_cast<int32_t>(total / weights);
}

int32_t bayer8(int32_t x, int32_t y) {
    static const uint8_t m[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                  12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                  3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                  15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
    return m[(y & 7) * 8 + (x & 7)];
}

uint8_t dither(Ramp ramp, int32_t light, int32_t x, int32_t y) {
    int32_t l = clamp32(light, 0, one);
    // The thresholds run from 32 to 4064, below a full step, so light that falls exactly on an
    // entry shows no dither. Light 1024 in a 3-entry ramp is half a step, and 32 of the 64 cells
    // move up.
    int64_t t = static_cast<int64_t>(l) * (ramp.count - 1) + bayer8(x, y) * 64 + 32;
    int32_t i = clamp32(static_cast<int32_t>(t >> 12), 0, ramp.count - 1);
    return static_cast<uint8_t>(ramp.start + i);
}

uint8_t ramp_index(Ramp ramp, int32_t light) {
    int32_t l = clamp32(light, 0, one);
    int64_t t = static_cast<int64_t>(l) * (ramp.count - 1) + one / 2;
    return static_cast<uint8_t>(ramp.start + clamp32(static_cast<int32_t>(t >> 12), 0, ramp.count - 1));
}

uint8_t dither_bands(Ramp ramp, int32_t bands, int32_t light, int32_t x, int32_t y) {
    int32_t l = clamp32(light, 0, one);
    // Needs at least two bands, as bands - 1 is also a divisor below. Three bands in a 24-entry
    // ramp use entries 0, 11 and 23.
    int32_t t = l * (bands - 1);
    int32_t band = t >> 12;
    // Dither only in a narrow seam between two bands.
    int32_t frac = clamp32(((t & (one - 1)) - one / 2) * 3 + one / 2, 0, one - 1);
    if (frac >= bayer8(x, y) * 64 + 32) ++band;
    band = clamp32(band, 0, bands - 1);
    return static_cast<uint8_t>(ramp.start + band * (ramp.count - 1) / (bands - 1));
}

// atan(t) for t = 0..1 (16 fraction bits), in 1/65536 turns: pi/4 t + 0.273 t (1 - t).
static int32_t atan_turns(int64_t t16) {
    return static_cast<int32_t>((8192 * t16) >> 16) + static_cast<int32_t>((2848 * t16 * (65536 - t16)) >> 32);
}

int32_t angle16(int32_t x, int32_t y) {
    if (x == 0 && y == 0) return 0;
    int64_t ax = std::abs(static_cast<int64_t>(x));
    int64_t ay = std::abs(static_cast<int64_t>(y));
    // Dividing the smaller side by the larger keeps the ratio within 0..1, the range the
    // approximation covers. The signs then unfold the octant: (-1, -1) goes from 8192 to 24576 to
    // 40960.
    int32_t a = ax >= ay ? atan_turns((ay << 16) / ax) : 16384 - atan_turns((ax << 16) / ay);
    if (x < 0) a = 32768 - a;
    if (y < 0) a = 65536 - a;
    return a & 0xFFFF;
}

int32_t sin16(int32_t angle) {
    int32_t a = angle & 0xFFFF;
    int32_t sign = a >= 32768 ? -1 : 1;
    a &= 0x7FFF;
    // The second quarter mirrors the first, so 24576 is read as 8192.
    if (a > 16384) a = 32768 - a;
    // z in 0..1 over a quarter turn; sin(pi/2 z) ~ z (1.5707963 - z^2 (0.6459640 - z^2 0.0794727)).
    int64_t z = (static_cast<int64_t>(a) << 16) / 16384;
    int64_t z2 = (z * z) >> 16;
    int64_t inner = 42334 - ((z2 * 5208) >> 16);
    int64_t poly = 102944 - ((z2 * inner) >> 16);
    int64_t s = (z * poly) >> 16;
    return sign * static_cast<int32_t>((s * one) >> 16);
}

int32_t cos16(int32_t angle) { return sin16(angle + 16384); }

std::vector<uint8_t> preview_png(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                                 const Palette6& palette, int32_t scale) {
    const size_t wide = static_cast<size_t>(width * scale);
    std::vector<uint8_t> rgb(wide * static_cast<size_t>(height * scale) * 3);
    for (int32_t y = 0; y < height * scale; ++y) {
        uint8_t* row = &rgb[static_cast<size_t>(y) * wide * 3];
        for (size_t x = 0; x < wide; ++x) {
            const size_t c = static_cast<size_t>(pixels[static_cast<size_t>(y / scale * width) + x / scale]) * 3;
            for (size_t k = 0; k < 3; ++k) {
                const int32_t v = palette[c + k] & 63;
                // Repeating the top bits in the low ones stretches 0..63 over the full byte: 63
                // becomes 255, where a plain shift would stop at 252.
                row[x * 3 + k] = static_cast<uint8_t>((v << 2) | (v >> 4));
            }
        }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    encode_png(width * scale, height * scale, 3, rgb.data(), bytes, error);
    return bytes;
}
