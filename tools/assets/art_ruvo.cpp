// The tall night scene: sky with a guiding star, the moon and clouds; a temple on a rock.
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
    set_ramp(p, cloud, {{2, 2, 7}, {6, 6, 14}, {12, 12, 21}, {20, 20, 28}, {30, 30, 34}, {42, 41, 40}});
    set_ramp(p, hills, {{1, 1, 5}, {4, 5, 12}, {8, 10, 19}, {13, 16, 25}});
    set_ramp(p, rock,
             {{1, 1, 3}, {4, 3, 9}, {8, 6, 14}, {13, 10, 17}, {19, 15, 19}, {26, 21, 22}, {33, 28, 26}, {40, 35, 30}});
    set_ramp(
        p, stone,
        {{2, 2, 5}, {6, 6, 12}, {12, 11, 17}, {19, 18, 22}, {27, 25, 27}, {35, 32, 31}, {42, 39, 35}, {49, 46, 40}});
    set_ramp(p, fire, {{6, 1, 1}, {20, 5, 1}, {36, 14, 2}, {48, 28, 6}, {53, 44, 18}, {53, 52, 34}});
    set_ramp(p, moss, {{1, 2, 3}, {3, 6, 5}, {6, 11, 7}, {10, 16, 8}, {16, 22, 10}, {24, 28, 14}});
    set_ramp(p, gold,
             {{4, 1, 2}, {12, 4, 3}, {22, 9, 3}, {32, 17, 4}, {41, 27, 7}, {48, 37, 12}, {52, 46, 22}, {53, 52, 36}});
    set_ramp(p, ice, {{3, 4, 10}, {8, 12, 20}, {15, 21, 30}, {24, 31, 38}, {34, 40, 42}, {46, 49, 43}, {53, 53, 43}});
    set_colour(p, 0, {0, 0, 0});
    set_colour(p, pulse, {0, 0, 0});
    return p;
}

int32_t dist2(int32_t x, int32_t y, int32_t cx, int32_t cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); }

// The squared distance as it shows on the screen, where a pixel is 1.2 times taller than wide
// (320 x 200 at 4:3), in square widths of a pixel.
int32_t shown_dist2(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) * 36 / 25;
}

int32_t sky_light(int32_t x, int32_t y) {
    int32_t v = 150 + clamp32(y - 90, 0, 240) * 2300 / 240;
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
        int32_t y = static_cast<int32_t>(hash32(k, 2, 77) % 296);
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

int32_t cloud_density(int32_t x, int32_t y) {
    int32_t n = fractal_noise(x * 256 / 52, y * 256 / 15, 3, 21);
    int32_t env = smoothstep(206, 226, y) - smoothstep(250, 272, y);
    return static_cast<int32_t>(int64_t{n} * env / one) - one * 40 / 100;
}

// Which pixels of rows [top, bottom) are cloud: where the density is above nothing over at
// least two rows (a wisp one row high would show as a dash), in pieces of at least
// min_piece pixels (a smaller one would be a stray fleck in the sky).
std::vector<bool> cloud_cover(int32_t top, int32_t bottom, size_t min_piece) {
    const int32_t rows = bottom - top;
    std::vector<bool> cover(static_cast<size_t>(W * rows), false);
    auto index = [&](int32_t x, int32_t y) { return static_cast<size_t>((y - top) * W + x); };
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = 0; x < W; ++x)
            cover[index(x, y)] =
                cloud_density(x, y) > 0 && (cloud_density(x, y - 1) > 0 || cloud_density(x, y + 1) > 0);
    std::vector<bool> seen(cover.size(), false);
    std::vector<size_t> stack, piece;
    for (size_t start = 0; start < cover.size(); ++start) {
        if (!cover[start] || seen[start]) continue;
        piece.clear();
        stack.assign(1, start);
        seen[start] = true;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            piece.push_back(i);
            const int32_t px = static_cast<int32_t>(i % W), py = static_cast<int32_t>(i / W) + top;
            const int32_t next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= W || n[1] < top || n[1] >= bottom) continue;
                const size_t j = index(n[0], n[1]);
                if (cover[j] && !seen[j]) {
                    seen[j] = true;
                    stack.push_back(j);
                }
            }
        }
        if (piece.size() < min_piece)
            for (size_t i : piece) cover[i] = false;
    }
    return cover;
}

void paint_clouds(Canvas& c) {
    constexpr int32_t top = 190, bottom = 290;
    constexpr int32_t fringe = one / 10;  // the density over which an edge darkens toward the sky
    const std::vector<bool> cover = cloud_cover(top, bottom, 80);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            if (!cover[static_cast<size_t>((y - top) * W + x)]) continue;
            int32_t d = cloud_density(x, y);
            // Lit where the cloud faces the moon (up and to the left), dark in its belly.
            int32_t toward = cloud_density(x - 2, y - 3);
            int32_t below = cloud_density(x, y + 4);
            int32_t light =
                one * 34 / 100 + (d - toward) * 5 / 2 - clamp32(d - below, 0, one) * 2 + smoothstep(0, one / 6, d) / 10;
            light +=
                static_cast<int32_t>(int64_t{one} * 40 * 40 / (shown_dist2(x, y, moon_x, moon_y) + 40 * 40)) * 45 / 100;
            light -= clamp32(y - 240, 0, 40) * one / 200;
            // The edge itself darker, toward the sky behind it.
            light -= (fringe - clamp32(d, 0, fringe)) * 3;
            c.set(x, y, dither(cloud, light, x, y));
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

// Cellular facets: the nearest and second nearest of jittered points on a 26 x 17 grid.
struct Facet {
    int32_t id;
    int32_t cx, cy;  // the facet's point
    int32_t gap;     // distance to the border with the next facet, 1/16 px
};

Facet facet_at(int32_t x, int32_t y) {
    constexpr int32_t cw = 26, ch = 17;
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
            light += (fractal_noise(x * 256 / 4, y * 256 / 3, 2, 47) - one / 2) / 8;
            if (y - top < 2) light = one * 62 / 100 - (x - 160) * one / 600;
            bool crack = f.gap < 12 && (f.id & 3) != 0;
            bool crack_lit = !crack && f.gap < 28 && f.cx > wx && f.cy > wy;
            if (crack)
                light = light * 45 / 100;
            else if (crack_lit)
                light += one / 12;
            bool mossy = ny < -one * 35 / 100 && !crack && y - top >= 2 && (hash32(x / 2, y, 48) % 5) != 0;
            c.set(x, y, mossy ? dither(moss, light, x, y) : dither(rock, light, x, y));
        }
    }
}

int32_t stone_texture(int32_t x, int32_t y) { return (fractal_noise(x * 256 / 5, y * 256 / 5, 2, 51) - one / 2) / 10; }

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
            c.set(x, y, dither(stone, light, x, y));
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
            light += stone_texture(x, y);
            c.set(x, y, dither(stone, light, x, y));
        }
    }
}

// The gate: an arch with a warm glow from inside.
void paint_gate(Canvas& c) {
    for (int32_t y = gate_top - 4; y <= gate_bottom; ++y) {
        for (int32_t x = gate_left - 4; x <= gate_right + 4; ++x) {
            int32_t arch_cy = gate_top + 12;
            int32_t dx2 = (2 * x + 1 - 2 * 160) * (2 * x + 1 - 2 * 160);
            int32_t dy = y < arch_cy ? 2 * (arch_cy - y) * 6 / 5 : 0;  // a row shows 6/5 of a column
            int32_t r2 = dx2 + dy * dy;                                // in half pixel widths
            int32_t inner = 24 * 24, outer = 32 * 32;
            if (r2 < inner) {
                int32_t depth = clamp32(y - gate_top, 0, 30);
                int32_t glow = one * 6 / 100 + depth * depth * one * 50 / 100 / 900;
                glow -= static_cast<int32_t>(isqrt(dx2)) * one / 140;
                c.set(x, y, dither_bands(fire, 8, glow, x, y));
            } else if (r2 < outer) {
                // The frame of voussoirs and jambs, lit from the upper left.
                int32_t light = x < 160 ? one * 60 / 100 : one * 40 / 100;
                if (y < arch_cy && ((x - 160) * 3 + (y - arch_cy) * 1) % 7 == 0) light -= one / 8;
                light += (r2 - inner) * one / (outer - inner) / 8;
                c.set(x, y, dither(stone, light, x, y));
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
                light += stone_texture(x, y);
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
                c.set(x, y, dither(stone, light, x, y));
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
