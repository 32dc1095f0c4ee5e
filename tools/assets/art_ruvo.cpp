// The tall night scene: sky with a guiding star, the moon and clouds; a temple on a rock.
#include <algorithm>
#include <cstdlib>

#include "art.h"

namespace {

using namespace ruvo_colours;

constexpr int32_t W = 320;
constexpr int32_t H = 400;

struct Canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(W * H, 0);
    void set(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < W && y < H) px[static_cast<size_t>(y * W + x)] = v;
    }
};

// The moon's centre: on a column boundary (44 columns wide) and a row's centre (37 rows high).
constexpr int32_t moon_x = 62, moon_y = 200, moon_r = 22;
constexpr int32_t star_x = 160, star_y = 102;

Palette6 night_palette() {
    Palette6 p{};
    set_ramp(p, sky,
             {{1, 1, 4}, {3, 2, 10}, {5, 5, 16}, {8, 9, 22}, {12, 14, 28}, {18, 20, 33}, {26, 28, 38}, {36, 37, 43}});
    set_ramp(p, star, {{12, 12, 22}, {30, 30, 36}, {53, 53, 43}});
    set_ramp(p, moon, {{12, 13, 24}, {22, 23, 30}, {34, 34, 36}, {45, 44, 40}, {53, 52, 42}});
    set_ramp(p, cloud, {{2, 2, 7}, {6, 6, 14}, {12, 12, 21}, {20, 20, 28}, {30, 30, 34}, {41, 41, 40}, {51, 51, 43}});
    set_ramp(p, hills, {{1, 1, 5}, {4, 5, 12}, {8, 10, 19}, {13, 16, 25}});
    set_ramp(p, rock,
             {{1, 1, 3}, {4, 3, 9}, {8, 6, 14}, {13, 10, 17}, {19, 15, 19}, {26, 21, 22}, {33, 28, 26}, {40, 35, 30}});
    set_ramp(p, stone,
             {{2, 2, 5},
              {6, 6, 12},
              {12, 11, 17},
              {19, 18, 22},
              {27, 25, 27},
              {35, 32, 31},
              {42, 39, 35},
              {49, 46, 40},
              {53, 52, 43}});
    // The fire in the temple's door: its core at the flash's ceiling, the colour the close-in's
    // fade to red reaches last.
    set_ramp(p, fire, {{6, 1, 1}, {20, 5, 1}, {36, 13, 2}, {48, 26, 5}, {53, 40, 14}, {53, 49, 28}, {53, 53, 43}});
    set_ramp(p, moss, {{1, 2, 3}, {3, 6, 5}, {6, 11, 7}, {10, 16, 8}, {16, 22, 10}, {24, 28, 14}});
    set_ramp(p, gold,
             {{4, 1, 2},
              {12, 4, 3},
              {22, 9, 3},
              {32, 17, 4},
              {41, 27, 7},
              {48, 37, 12},
              {52, 46, 22},
              {53, 52, 36},
              {53, 53, 43}});
    set_ramp(p, ice, {{3, 4, 10}, {8, 12, 20}, {15, 21, 30}, {24, 31, 38}, {34, 40, 42}, {46, 49, 43}, {53, 53, 43}});
    set_colour(p, 0, {0, 0, 0});
    // The sky's darkest entry is never reached below row 96; it is the logo's shadow, black.
    set_colour(p, sky.start, {0, 0, 0});
    set_colour(p, pulse, {0, 0, 0});
    return p;
}

int32_t dist2(int32_t x, int32_t y, int32_t cx, int32_t cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); }

// The squared distance as it shows on the screen, where a pixel is 1.2 times taller than wide
// (320 x 200 at 4:3), in square widths of a pixel.
int32_t shown_dist2(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) * 36 / 25;
}

// The Milky Way: a faint band rising from the lower left to the upper right through the rows
// where the show opens (100..170), brightest where it passes over the guiding star, with dark
// lanes of dust along it. 0..one.
int32_t milky_way(int32_t x, int32_t y) {
    // Distance from the line through (20, 176) and (300, 92), in rows.
    const int32_t off = (y - 176) + (x - 20) * 84 / 280;
    const int32_t across =
        one - smoothstep(0, 26, std::abs(off + (fractal_noise(x * 256 / 40, 0, 2, 91) - one / 2) * 16 / one));
    const int32_t along = one - smoothstep(90, 200, std::abs(x - 160));
    const int32_t dust = smoothstep(one * 40 / 100, one * 62 / 100, fractal_noise(x * 256 / 14, y * 256 / 6, 3, 92));
    return static_cast<int32_t>(int64_t{across} * along / one) * (one - dust * 6 / 10) / one;
}

int32_t sky_light(int32_t x, int32_t y) {
    int32_t v = 150 + clamp32(y - 90, 0, 240) * 2300 / 240;
    v += milky_way(x, y) * 600 / one;
    constexpr int32_t g2 = 50 * 50;
    v += static_cast<int32_t>(int64_t{2000} * g2 / (shown_dist2(x, y, moon_x, moon_y) + g2));
    constexpr int32_t s2 = 12 * 12;
    v += static_cast<int32_t>(int64_t{700} * s2 / (shown_dist2(x, y, star_x, star_y) * 4 + s2));
    // A faint cone of the star's light falling on the temple.
    if (y > star_y && y < 222) {
        int32_t run = y - star_y;
        int32_t width = 2 + run / 10;
        int32_t fade = 120 - run;
        if (fade > 0) {
            int32_t dx = x - star_x;
            v += static_cast<int32_t>(int64_t{7} * fade * width * width / (width * width + dx * dx));
        }
    }
    return v;
}

void paint_sky(Canvas& c) {
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) c.set(x, y, dither(sky, sky_light(x, y), x, y));
}

void paint_stars(Canvas& c) {
    for (int32_t k = 0; k < 1000; ++k) {
        int32_t x = static_cast<int32_t>(hash32(k, 1, 77) % W);
        int32_t y = 96 + static_cast<int32_t>(hash32(k, 2, 77) % 200);  // rows 0..95 never reach the screen
        int32_t d2 = shown_dist2(x, y, moon_x, moon_y);
        if (d2 < (moon_r + 14) * (moon_r + 14)) continue;
        // Fewer stars low down and in the moon's glow.
        uint32_t keep = hash32(k, 3, 77) % 1000;
        if (static_cast<int32_t>(keep) < clamp32(y - 96, 0, 200) * 3 + 60000 / (d2 / 16 + 60) + (y < 96 ? 280 : 0))
            continue;
        if (shown_dist2(x, y, star_x, star_y) < 20 * 20) continue;
        uint32_t level = hash32(k, 4, 77) % 16;
        int32_t light = level < 10 ? one / 5 : (level < 15 ? one / 2 : one * 9 / 10);
        c.set(x, y, ramp_index(star, light));
        if (level == 15 && (hash32(k, 5, 77) & 1)) {
            c.set(x - 1, y, ramp_index(star, one / 6));
            c.set(x + 1, y, ramp_index(star, one / 6));
            c.set(x, y - 1, ramp_index(star, one / 6));
            c.set(x, y + 1, ramp_index(star, one / 6));
        }
    }
    // The Milky Way's own stars: many faint ones, some warmer, thick where the band is bright.
    for (int32_t k = 0; k < 2600; ++k) {
        const int32_t x = static_cast<int32_t>(hash32(k, 11, 78) % W);
        const int32_t y = 96 + static_cast<int32_t>(hash32(k, 12, 78) % 110);
        if (static_cast<int32_t>(hash32(k, 13, 78) % one) > milky_way(x, y) * 7 / 10) continue;
        if (shown_dist2(x, y, star_x, star_y) < 7 * 7) continue;
        const uint32_t level = hash32(k, 14, 78) % 8;
        c.set(x, y, ramp_index(star, level < 6 ? one / 6 : one * 2 / 5));
    }
    // The guiding star over the temple, where the show opens: a core of four pixels and long rays.
    const int32_t core[4][4] = {{0, 3, 2, 0}, {3, 6, 7, 2}, {2, 7, 6, 3}, {0, 2, 3, 0}};
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i)
            if (core[j][i]) c.set(star_x - 2 + i, star_y - 2 + j, ramp_index(star, core[j][i] * one / 7));
    for (int32_t d = 2; d <= 9; ++d) {
        int32_t l = one * (10 - d) / 12;
        c.set(star_x - 1 - d, star_y - 1, ramp_index(star, l));
        c.set(star_x + d, star_y, ramp_index(star, l));
        if (d <= 7) c.set(star_x, star_y - 1 - d, ramp_index(star, l));
    }
    for (int32_t d = 2; d <= 24; ++d) c.set(star_x - 1, star_y + d, ramp_index(star, one * (26 - d) / 30));
}

int32_t crater_height(int32_t x16, int32_t y16, int32_t cx, int32_t cy, int32_t r) {
    int32_t q = static_cast<int32_t>(isqrt(shown_dist2(x16, y16, cx * 16, cy * 16)));  // 1/16 px
    int32_t r16 = r * 16;
    if (q < r16) {
        int32_t t = q * one / r16;
        return -one / 2 + static_cast<int32_t>(int64_t{t} * t / one) * 3 / 4;
    }
    if (q < r16 * 3 / 2) {
        int32_t t = (q - r16) * one / (r16 / 2);
        return (one - t) / 4;
    }
    return 0;
}

int32_t moon_height(int32_t x16, int32_t y16) {
    static const int32_t craters[][3] = {{53, 195, 4}, {70, 206, 3}, {73, 193, 2}, {60, 209, 2}};
    int32_t h = 0;
    for (const auto& cr : craters) h += crater_height(x16, y16, cr[0], cr[1], cr[2]);
    return h;
}

void paint_moon(Canvas& c) {
    // Round on the screen: 2 * moon_r columns wide and 2 * moon_r / 1.2 rows high. In units of
    // 1/10 pixel width: across (2 dx + 1) * 5 from the column boundary, up dy * 12.
    constexpr int32_t r10 = moon_r * 10;
    const int32_t rows = moon_r * 5 / 6 + 1;
    for (int32_t y = moon_y - rows; y <= moon_y + rows; ++y) {
        for (int32_t x = moon_x - moon_r - 1; x <= moon_x + moon_r + 1; ++x) {
            const int32_t dx = x - moon_x, dy = y - moon_y;
            const int32_t u10 = (2 * dx + 1) * 5, v10 = dy * 12;
            const int32_t d2 = u10 * u10 + v10 * v10;
            if (d2 >= r10 * r10) continue;
            int32_t nz = static_cast<int32_t>(isqrt(int64_t{one} * one - int64_t{one} * one * d2 / (r10 * r10)));
            // Nearly flat light on a full moon, a little darker at the limb and on the lower right.
            int32_t light = one * 55 / 100 + nz * 30 / 100 - (u10 + v10) * one / (r10 * 14);
            int32_t maria = fractal_noise(x * 256 / 17, y * 256 * 6 / 85, 3, 5);
            light -= smoothstep(one * 45 / 100, one * 60 / 100, maria) * 28 / 100;
            int32_t gx = moon_height(x * 16 + 24, y * 16 + 8) - moon_height(x * 16 - 8, y * 16 + 8);
            int32_t gy = moon_height(x * 16 + 8, y * 16 + 24) - moon_height(x * 16 + 8, y * 16 - 8);
            light += -(gx + gy) * 22 / 100;
            c.set(x, y, dither(moon, light, x, y));
        }
    }
}

// Clouds in banks of round puffs: a row of large puffs, a layer of smaller ones on top, so the
// tops are rounded and layered; the underside flat along the bank's base.
struct CloudBank {
    int32_t x0, x1;  // columns the bank spans
    int32_t base;    // the row of its underside
    int32_t height;  // the largest puff's radius, pixels as they show
    uint32_t seed;
};
constexpr CloudBank cloud_banks[] = {{-30, 122, 247, 17, 81}, {150, 350, 243, 20, 84}};

struct Puff {
    int32_t cx, cy, r;  // centre and radius in sixteenths of a pixel as it shows (rows * 6/5)
};

std::vector<Puff> bank_puffs(const CloudBank& b) {
    std::vector<Puff> puffs;
    const int32_t span = b.x1 - b.x0;
    for (int32_t layer = 0; layer < 2; ++layer) {
        const int32_t n = span / (layer == 0 ? 16 : 22) + 1;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t h = hash32(i, layer, b.seed);
            // Larger toward the middle of the bank.
            const int32_t t = (2 * i + 1) * one / (2 * n);
            const int32_t middle = one - std::abs(2 * t - one);
            int32_t r = b.height * 16 * (layer == 0 ? 55 + middle * 40 / one : 35 + middle * 30 / one) / 100;
            r = r * (75 + static_cast<int32_t>(h % 50)) / 100;
            const int32_t cx = (b.x0 + span * t / one) * 16 + static_cast<int32_t>((h >> 4) % 96) - 48;
            const int32_t lift = layer == 0 ? r * 45 / 100 : r * 45 / 100 + b.height * 16 * 55 / 100;
            puffs.push_back({cx, b.base * 16 * 6 / 5 - lift, r});
        }
    }
    return puffs;
}

void paint_clouds(Canvas& c) {
    for (const CloudBank& b : cloud_banks) {
        const std::vector<Puff> puffs = bank_puffs(b);
        for (int32_t y = b.base - 3 * b.height; y <= b.base; ++y) {
            for (int32_t x = std::max(0, b.x0 - b.height); x < std::min(W, b.x1 + b.height); ++x) {
                const int32_t px = x * 16 + 8, py = (y * 16 + 8) * 6 / 5;
                // The puff this pixel is deepest in: its surface gives the light.
                const Puff* best = nullptr;
                int32_t depth = 0;  // sixteenths of a pixel inside the puff's edge
                for (const Puff& p : puffs) {
                    const int32_t d = p.r - static_cast<int32_t>(isqrt(int64_t{px - p.cx} * (px - p.cx) +
                                                                       int64_t{py - p.cy} * (py - p.cy)));
                    if (d > depth) {
                        depth = d;
                        best = &p;
                    }
                }
                if (best == nullptr) continue;
                // The normal of the puff, lit by the moon, up and to the left.
                const int32_t nx = (px - best->cx) * one / best->r, ny = (py - best->cy) * one / best->r;
                const int32_t facing = (-nx * 62 - ny * 78) / 100;
                int32_t light = one * 26 / 100 + facing * 36 / 100 +
                                (fractal_noise(x * 256 / 12, y * 256 / 6, 2, 85) - one / 2) / 6;
                light -= clamp32(b.base - 8 - y, -8, 0) * one / 40;  // the belly in the cloud's own shadow
                // A thin moonlit rim where the edge faces the moon.
                if (depth < 24 && facing > one / 4) light = one * 80 / 100 + facing / 5;
                // The underside: darker toward the base, dithered into the sky below.
                const int32_t above = b.base - y;
                if (above < 6) light -= (6 - above) * one / 22;
                light +=
                    static_cast<int32_t>(int64_t{one} * 40 * 40 / (shown_dist2(x, y, moon_x, moon_y) + 40 * 40)) / 3;
                if (above < 2 && bayer8(x, y) < 32 + above * 16) continue;
                c.set(x, y, dither(cloud, light, x, y));
            }
        }
    }
}

void paint_hills(Canvas& c) {
    for (int32_t x = 0; x < W; ++x) {
        int32_t far_top =
            286 - value_noise(x * 256 / 40, 0, 31) * 22 / one - value_noise(x * 256 / 11, 5, 32) * 5 / one;
        int32_t near_top =
            308 - value_noise(x * 256 / 26, 0, 33) * 18 / one - value_noise(x * 256 / 7, 9, 34) * 4 / one;
        for (int32_t y = far_top; y < H; ++y) {
            bool near = y >= near_top;
            int32_t light;
            if (near) {
                light = one * 14 / 100 + clamp32(y - near_top, 0, 30) * one / 250;
                if (y - near_top < 2) light += one / 8;
            } else {
                light = one * 50 / 100 + clamp32(y - far_top, 0, 30) * one / 120;
                if (y - far_top < 2) light += one / 6;
            }
            c.set(x, y, dither(hills, light, x, y));
        }
    }
    // Cypresses along the near ridge: dark spindles with a moonlit left edge.
    for (int32_t k = 0; k < 26; ++k) {
        int32_t tx = static_cast<int32_t>(hash32(k, 8, 35) % W);
        int32_t ground =
            308 - value_noise(tx * 256 / 26, 0, 33) * 18 / one - value_noise(tx * 256 / 7, 9, 34) * 4 / one;
        int32_t tall = 9 + static_cast<int32_t>(hash32(k, 9, 35) % 9);
        int32_t half = 2 + static_cast<int32_t>(hash32(k, 10, 35) % 2);
        for (int32_t y = ground - tall; y <= ground + 1; ++y) {
            // Widest a third of the way up, pointed at the top.
            int32_t t = (ground + 1 - y) * one / (tall + 1);
            int32_t profile = t < one / 3 ? one * 8 / 10 + t * 6 / 10 : (one - t) * 3 / 2;
            int32_t w2 = (2 * half + 1) * profile / one;
            for (int32_t x = tx - w2 / 2; x <= tx + w2 / 2; ++x) {
                int32_t light = x == tx - w2 / 2 ? one * 26 / 100 : one * 6 / 100;
                c.set(x, y, dither(hills, light, x, y));
            }
        }
    }
}

// The rock under the temple: a mesa whose flanks fall away toward both sides.
int32_t rock_top(int32_t x) {
    int32_t off = std::abs(x - 160) - 88;
    int32_t base = 326 + (off > 0 ? off * off / 22 : 0);
    return base - value_noise(x * 256 / 9, 3, 41) * 5 / one +
           (off > 0 ? value_noise(x * 256 / 5, 4, 42) * off / (one * 5) : 0);
}

// Cellular facets: the nearest and second nearest of jittered points on a 48 x 30 grid: a few
// large planes of rock.
struct Facet {
    int32_t id;
    int32_t cx, cy;  // the facet's point
    int32_t gap;     // distance to the border with the next facet, 1/16 px
};

Facet facet_at(int32_t x, int32_t y) {
    constexpr int32_t cw = 48, ch = 30;
    int32_t gx = x / cw, gy = y / ch;
    int64_t best = INT64_MAX, second = INT64_MAX;
    Facet f{0, 0, 0, 0};
    int32_t bx = 0, by = 0, sx = 0, sy = 0;
    for (int32_t j = gy - 1; j <= gy + 1; ++j) {
        for (int32_t i = gx - 1; i <= gx + 1; ++i) {
            uint32_t h = hash32(i, j, 45);
            int32_t px = i * cw + static_cast<int32_t>(h % cw);
            int32_t py = j * ch + static_cast<int32_t>((h >> 8) % ch);
            int64_t d = int64_t{dist2(x * 2, y * 2, px * 2, py * 2)} + (x - px) * (x - px);  // wider than tall
            if (d < best) {
                second = best;
                sx = bx, sy = by;
                best = d;
                bx = px, by = py;
                f.id = static_cast<int32_t>(hash32(i, j, 46) & 0x7FFFFFFF);
            } else if (d < second) {
                second = d;
                sx = px, sy = py;
            }
        }
    }
    f.cx = bx;
    f.cy = by;
    // Distance to the bisector of the two points, from the difference of squared distances.
    int64_t sep = isqrt(int64_t{dist2(bx, by, sx, sy)} * 256);
    f.gap = sep > 0 ? static_cast<int32_t>((second - best) * 16 * 16 / (4 * sep)) : 1 << 20;
    return f;
}

void paint_rock(Canvas& c) {
    for (int32_t x = 0; x < W; ++x) {
        int32_t top = rock_top(x);
        for (int32_t y = top; y < H; ++y) {
            // Warped so that the facets' borders break like stone, not like a paving.
            int32_t wx = x + (fractal_noise(x * 256 / 9, y * 256 / 9, 2, 49) - one / 2) * 14 / one;
            int32_t wy = y + (fractal_noise(x * 256 / 9, y * 256 / 9, 2, 50) - one / 2) * 10 / one;
            Facet f = facet_at(wx, wy);
            // Each facet is a flat plane: the crag's outward lean plus a tilt of its own.
            int32_t lean = clamp32((f.cx - 160) * one / 130, -one, one);
            int32_t tilt_x = static_cast<int32_t>(f.id % 1800) - 900;
            int32_t tilt_y = static_cast<int32_t>((f.id / 1400) % 1600) - 1000;
            int32_t nx = lean * 7 / 10 + tilt_x;
            int32_t ny = tilt_y - (f.cy - top < 14 ? one / 2 : 0);
            int64_t len = isqrt(int64_t{nx} * nx + int64_t{ny} * ny + int64_t{one} * one);
            int32_t dot =
                static_cast<int32_t>((int64_t{-55} * nx - int64_t{45} * ny + int64_t{70} * one) * one / (len * 100));
            int32_t light = one * 6 / 100 + clamp32(dot, 0, one) * 72 / 100;
            light -= clamp32(y - top, 0, 70) * one / 500;
            // A little grain within a plane, broad, not pixel noise.
            light += (fractal_noise(x * 256 / 10, y * 256 / 7, 2, 47) - one / 2) / 10;
            if (y - top < 2) light = one * 62 / 100 - (x - 160) * one / 600;
            // The borders between planes: a dark crack on some, a lit arris on the others.
            bool crack = f.gap < 10 && (f.id & 3) == 0;
            bool arris = !crack && f.gap < 20 && f.cx > wx && f.cy > wy;
            if (crack)
                light = light * 45 / 100;
            else if (arris)
                light += one / 10;
            // Moss in patches on the planes that face up.
            bool mossy = ny < -one * 30 / 100 && !crack && y - top >= 2 &&
                         fractal_noise(x * 256 / 16, y * 256 / 8, 2, 48) > one * 46 / 100;
            c.set(x, y, mossy ? dither(moss, light, x, y) : dither(rock, light, x, y));
        }
    }
}

int32_t stone_texture(int32_t x, int32_t y) { return (fractal_noise(x * 256 / 5, y * 256 / 5, 2, 51) - one / 2) / 10; }

// The fire in the door lights what is near it: the steps, the columns' feet, the wall beside it.
// How much of that warm light falls at (x, y), 0..one: from the door's heart at (160, 300),
// falling off over about 16 pixels as they show.
int32_t door_spill(int32_t x, int32_t y) {
    const int32_t d2 = shown_dist2(2 * x + 1, 2 * y + 1, 320, 601) / 4;
    return static_cast<int32_t>(int64_t{one} * 16 * 16 / (16 * 16 + d2));
}

// The steps under the door's light: where the warm light is strong the stone takes the fire's
// ramp, a pool of light on the treads before the door. (Walls and columns only brighten a
// little: a tint of a whole other ramp there would read as a halo.)
uint8_t stone_in_spill(int32_t x, int32_t y, int32_t light) {
    const int32_t warm = door_spill(x, y);
    if (warm > one * 36 / 100) return dither(fire, light * 40 / 100 + (warm - one * 36 / 100) * 80 / 100, x, y);
    return dither(stone, light, x, y);
}

void paint_stairs(Canvas& c) {
    for (int32_t y = 327; y < H; ++y) {
        int32_t hw = 17 + (y - 327) * 16 / 72;
        int32_t step = (y - 327) % 6;
        for (int32_t x = 160 - hw - 2; x <= 160 + hw + 2; ++x) {
            int32_t light;
            if (x < 160 - hw || x > 160 + hw) {
                light = x < 160 ? one * 45 / 100 : one * 15 / 100;  // the stair's cheeks
            } else {
                light = step < 2 ? one * 68 / 100 : one * 36 / 100 - step * one / 60;
                light -= (x - 160) * one / 220;
            }
            light += stone_texture(x, y);
            c.set(x, y, stone_in_spill(x, y, light));
        }
    }
}

struct Temple {
    static constexpr int32_t left = 94, right = 226;
    static constexpr int32_t apex_y = 222, pediment_base = 252;
    static constexpr int32_t frieze_bottom = 263;
    static constexpr int32_t shaft_top = 267, shaft_bottom = 312;
    static constexpr int32_t floor_y = 314;
};

constexpr int32_t column_x[6] = {103, 121, 139, 181, 199, 217};
constexpr int32_t gate_left = 148, gate_right = 172, gate_top = 284, gate_bottom = 313;

// The cella wall behind the columns, in shade, with block joints and the columns' shadows.
void paint_cella_wall(Canvas& c) {
    for (int32_t y = Temple::frieze_bottom; y < Temple::floor_y; ++y) {
        for (int32_t x = 98; x <= 222; ++x) {
            int32_t light = one * 26 / 100;
            if (y % 6 == 0 || (x + (y / 6) * 7) % 14 == 0) light -= one / 14;
            for (int32_t cx : column_x) {
                if (x > cx + 5 && x <= cx + 11) light -= one / 9;  // cast to the right, away from the moon
            }
            light -= clamp32(Temple::frieze_bottom + 4 - y, 0, 4) * one / 30;  // under the frieze
            light += stone_texture(x, y) + door_spill(x, y) / 5;
            c.set(x, y, dither(stone, light, x, y));
        }
    }
}

// The gate: an arch with a fire inside, its heart at (160, 300), where the close-in ends.
void paint_gate(Canvas& c) {
    for (int32_t y = gate_top - 4; y <= gate_bottom; ++y) {
        for (int32_t x = gate_left - 4; x <= gate_right + 4; ++x) {
            int32_t arch_cy = gate_top + 12;
            int32_t dx2 = (2 * x + 1 - 2 * 160) * (2 * x + 1 - 2 * 160);
            int32_t dy = y < arch_cy ? 2 * (arch_cy - y) * 6 / 5 : 0;  // a row shows 6/5 of a column
            int32_t r2 = dx2 + dy * dy;                                // in half pixel widths
            int32_t inner = 24 * 24, outer = 32 * 32;
            if (r2 < inner) {
                // Brightest at the heart and flat there, so the last frames of the close-in (80
                // times) show one colour; tongues of flame rise from it, and the arch above is dark.
                const int32_t ex = 2 * x + 1 - 320, ey = (2 * y + 1 - 601) * 6 / 5;
                const int32_t up = ey < 0 ? ey * 5 / 8 : ey;                                         // flames reach up
                const int32_t d = static_cast<int32_t>(isqrt(int64_t{ex} * ex + int64_t{up} * up));  // 1/2 px
                const int32_t tongue = value_noise(x * 256 / 2, (y + 4) * 256 / 5, 36) - one / 2;
                int32_t glow = one + one / 8 - d * one / 34 + (ey < 0 ? tongue * 45 / 100 : 0);
                glow -= clamp32(arch_cy + 2 - y, 0, 14) * one / 24;
                if (d <= 8)
                    c.set(x, y, ramp_index(fire, one));
                else
                    c.set(x, y, dither(fire, glow, x, y));
            } else if (r2 < outer) {
                // The frame of voussoirs and jambs: moonlit on the left, and the fire's light on the
                // reveal, the inner face.
                int32_t light = x < 160 ? one * 60 / 100 : one * 40 / 100;
                if (y < arch_cy && ((x - 160) * 3 + (y - arch_cy) * 1) % 7 == 0) light -= one / 8;
                light += (r2 - inner) * one / (outer - inner) / 8;
                c.set(x, y,
                      r2 < 27 * 27 ? dither(fire, one * 45 / 100 + door_spill(x, y) / 4, x, y)
                                   : stone_in_spill(x, y, light));
            }
        }
    }
}

// Columns: capital, fluted shaft lit on the left, base.
void paint_columns(Canvas& c) {
    for (int32_t cx : column_x) {
        for (int32_t y = Temple::frieze_bottom; y < Temple::floor_y; ++y) {
            bool capital = y < Temple::shaft_top;
            bool base = y >= Temple::shaft_bottom;
            int32_t hw = capital || base ? 7 : 5;
            for (int32_t x = cx - hw; x <= cx + hw - 1; ++x) {
                int32_t u = (2 * (x - cx) + 1) * one / (2 * hw);  // -1..1 across
                int32_t nz = static_cast<int32_t>(isqrt(int64_t{one} * one - int64_t{u} * u));
                int32_t lit = static_cast<int32_t>((int64_t{-u} * 55 + int64_t{nz} * 83) / 100);
                int32_t light = one * 12 / 100 + clamp32(lit, 0, one) * 72 / 100;
                if (!capital && !base && ((x - cx + 6) % 3 == 0)) light -= one / 14;
                if (capital && y == Temple::frieze_bottom) light += one / 10;
                if (capital && y == Temple::shaft_top - 1) light -= one / 6;
                light += stone_texture(x, y) + door_spill(x, y) / 4;
                c.set(x, y, dither(stone, light, x, y));
            }
        }
    }
}

// Entablature: cornice, shadow line, architrave with triglyphs.
void paint_entablature(Canvas& c) {
    for (int32_t y = Temple::pediment_base; y < Temple::frieze_bottom; ++y) {
        int32_t l = Temple::left - (y < 255 ? 2 : 0), r = Temple::right + (y < 255 ? 2 : 0);
        for (int32_t x = l; x <= r; ++x) {
            int32_t light;
            if (y < 255)
                light = one * 78 / 100;
            else if (y == 255)
                light = one * 20 / 100;
            else
                light = one * 58 / 100;
            if (y >= 257 && y <= 260 && (x - 98) % 9 < 3) light -= one / 5;
            light -= (x - Temple::left) * one / 1400;
            light += stone_texture(x, y);
            c.set(x, y, dither(stone, light, x, y));
        }
    }
}

// Pediment: raking cornices around a recessed tympanum with a round boss.
void paint_pediment(Canvas& c) {
    for (int32_t y = Temple::apex_y; y < Temple::pediment_base; ++y) {
        int32_t half = (y - Temple::apex_y) * 70 / (Temple::pediment_base - Temple::apex_y);
        for (int32_t x = 160 - half - 2; x <= 160 + half + 2; ++x) {
            int32_t edge = half + 2 - std::abs(x - 160);  // pixels in from the sloping edge
            int32_t light;
            if (edge < 5) {
                light = x < 160 ? one * 80 / 100 : one * 52 / 100;
                if (edge == 4) light -= one / 4;
            } else {
                light = one * 34 / 100;
                int32_t b2 = shown_dist2(x, y, 160, 241);
                int32_t side = (x - 160) + (y - 241);
                if (b2 < 36)
                    light = one * 45 / 100 - side * one / 22;
                else if (b2 < 64 && side > 2)
                    light = one * 20 / 100;  // the boss's shadow
            }
            if (y >= Temple::pediment_base - 2 && edge >= 5) light = one * 70 / 100;
            light += stone_texture(x, y);
            c.set(x, y, dither(stone, light, x, y));
        }
    }
}

// Three steps of the base.
void paint_steps(Canvas& c) {
    for (int32_t s = 0; s < 3; ++s) {
        int32_t y0 = Temple::floor_y + s * 4;
        int32_t half = 66 + s * 4;
        for (int32_t y = y0; y < y0 + 4; ++y) {
            for (int32_t x = 160 - half; x <= 160 + half; ++x) {
                int32_t light = y == y0 ? one * 82 / 100 : one * 48 / 100 - (y - y0) * one / 25;
                light -= (x - 160) * one / 600;
                light += stone_texture(x, y);
                c.set(x, y, stone_in_spill(x, y, light));
            }
        }
    }
}

void paint_temple(Canvas& c) {
    paint_cella_wall(c);
    paint_gate(c);
    paint_columns(c);
    paint_entablature(c);
    paint_pediment(c);
    paint_steps(c);
}

}  // namespace

Art draw_ruvo() {
    Art art;
    art.width = W;
    art.height = H;
    art.palette = night_palette();
    Canvas c;
    paint_sky(c);
    paint_stars(c);
    paint_moon(c);
    paint_clouds(c);
    paint_hills(c);
    paint_rock(c);
    paint_stairs(c);
    paint_temple(c);
    art.pixels = std::move(c.px);
    return art;
}
