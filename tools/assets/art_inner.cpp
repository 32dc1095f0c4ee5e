// The gate close up: ashlar wall, an arched door of two leaves, two brazier niches whose flames the show draws.
#include <cstdlib>

#include "art.h"

namespace {

constexpr int32_t W = 320;
constexpr int32_t H = 200;

constexpr Ramp stone{1, 64};
constexpr Ramp wood{65, 32};
constexpr Ramp iron{97, 24};
constexpr Ramp embers{121, 16};
constexpr Ramp soot{137, 16};                    // the back of a niche, in the flame's shadow
constexpr Ramp glow{194, 18};                    // the braziers' light on the niches: kept bright while the wall dims
[[maybe_unused]] constexpr Ramp flame{212, 44};  // 212 hottest, 255 coolest: the flames' bytes land in 212..255

// The flames burn in columns 105..112 and 216..223, rows 62..99: their axis is x = 164. The
// wall is laid out on that axis (in half pixels, 328): the doorway and the niches, so that the
// door stands as far from each niche. The lock is at (160, 100), where the zooms close in: the
// door has two leaves, a narrow one on the left, and the lock sits on the meeting stile.
constexpr int32_t axis2 = 328;
constexpr int32_t stile = 160;
constexpr int32_t niche_cx2[2] = {217, 439};  // niche centres in half pixels: 108.5 and 219.5
constexpr int32_t niche_r2 = 21;              // niche half width in half pixels
constexpr int32_t opening_r2 = 56;            // the doorway's radius, and its frame's
constexpr int32_t frame_r2 = 76;
constexpr int32_t spring_y2 = 140;  // the arch springs at row 70

// The flames' light: where the flames are brightest, a little above their base, in front of the wall.
struct Point16 {
    int32_t x, y;  // sixteenths of a pixel
};
constexpr Point16 torches[2] = {{217 * 8, 88 * 16}, {439 * 8, 88 * 16}};
constexpr int32_t torch_z16 = 30 * 16;

enum Material : uint8_t {
    wall,
    arch,
    jamb,
    door,
    metal,
    strap,
    plate,
    niche_back,
    reveal,
    sill,
    coal,
    bowl,
    floor_stone,
    hole
};

Palette6 gate_palette() {
    Palette6 p{};
    // Stone from a cool violet shadow to the warm ochre of torch-lit sandstone.
    set_ramp(p, stone,
             {{1, 1, 3},
              {4, 3, 8},
              {8, 6, 12},
              {13, 9, 13},
              {19, 13, 13},
              {27, 18, 13},
              {35, 25, 15},
              {44, 33, 19},
              {52, 42, 26},
              {58, 51, 35}});
    set_ramp(p, wood,
             {{1, 1, 2}, {5, 2, 3}, {10, 5, 4}, {17, 9, 5}, {25, 14, 6}, {34, 20, 8}, {42, 28, 12}, {50, 37, 18}});
    set_ramp(
        p, iron,
        {{1, 1, 3}, {5, 5, 9}, {10, 10, 15}, {17, 16, 20}, {26, 24, 26}, {36, 33, 32}, {47, 43, 39}, {58, 54, 48}});
    set_ramp(p, embers, {{6, 1, 1}, {18, 4, 1}, {32, 10, 2}, {46, 20, 3}, {56, 34, 8}, {62, 50, 20}, {63, 60, 40}});
    set_ramp(p, soot, {{2, 1, 2}, {6, 3, 3}, {11, 5, 3}, {16, 8, 4}});
    set_colour(p, 192, {0, 0, 0});
    set_colour(p, 193, {0, 0, 0});
    set_ramp(p, glow, {{8, 3, 2}, {20, 8, 3}, {34, 15, 4}, {46, 24, 7}, {56, 34, 11}, {62, 46, 18}});
    // The flames' bytes are 255 less their heat, heat 0..43 as the show burns them: a near white
    // core, yellow, orange, red and a dark red edge, laid over the heats the flames show most
    // (about a tenth of them at heat 19 and above, one in thirty at 27 and above).
    set_ramp(p, {212, 18}, {{63, 63, 56}, {63, 62, 48}});
    set_ramp(p, {230, 8}, {{63, 59, 34}, {63, 53, 12}});
    set_ramp(p, {238, 7}, {{63, 46, 7}, {61, 30, 3}});
    set_ramp(p, {245, 6}, {{57, 22, 2}, {46, 11, 1}});
    set_ramp(p, {251, 5}, {{38, 7, 1}, {24, 3, 1}});
    set_colour(p, 0, {0, 0, 0});
    return p;
}

struct Cell {
    Material material = wall;
    int32_t height = 0;  // sixteenths of a pixel toward the viewer
    int32_t albedo = one;
};

// The squared distance as it shows on the screen, where a pixel is 1.2 times taller than wide:
// a row counts 6/5 of a column, so arches and rings drawn with it are round there.
int32_t shown_dist2(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by) * 36 / 25;
}

// Distance in pixels from inside a w x h block at (bx, by) to its nearest side, from pixel centres.
int32_t edge_distance(int32_t x, int32_t y, int32_t bx, int32_t by, int32_t w, int32_t h) {
    int32_t a = x - bx, b = bx + w - 1 - x, c = y - by, d = by + h - 1 - y;
    int32_t m = a < b ? a : b;
    m = m < c ? m : c;
    return m < d ? m : d;
}

int32_t bevel(int32_t edge, int32_t width) { return (edge >= width ? width : edge) * 16; }

// The ashlar: courses of 13 to 17 rows, each of blocks 20 to 41 pixels long from a start of
// its own, so that no two courses repeat; laid out once.
struct Ashlar {
    std::vector<int32_t> course_top;               // first row of each course, then the end
    std::vector<std::vector<int32_t>> block_left;  // first column of each block, then the end
    Ashlar() {
        for (int32_t y = 0, k = 0; y < H; ++k) {
            course_top.push_back(y);
            y += 13 + static_cast<int32_t>(hash32(k, 0, 73) % 5);
        }
        course_top.push_back(H + 17);
        for (size_t k = 0; k + 1 < course_top.size(); ++k) {
            std::vector<int32_t> left;
            int32_t x = -static_cast<int32_t>(hash32(static_cast<int32_t>(k), 1, 73) % 30);
            for (int32_t j = 0; x < W; ++j) {
                left.push_back(x);
                x += 20 + static_cast<int32_t>(hash32(j, static_cast<int32_t>(k), 74) % 22);
            }
            left.push_back(W + 41);
            block_left.push_back(left);
        }
    }
};

Cell wall_block(int32_t x, int32_t y) {
    static const Ashlar ashlar;
    size_t row = 0;
    while (ashlar.course_top[row + 1] <= y) ++row;
    const std::vector<int32_t>& left = ashlar.block_left[row];
    size_t col = 0;
    while (left[col + 1] <= x) ++col;
    const int32_t bx = left[col], by = ashlar.course_top[row];
    const int32_t w = left[col + 1] - bx - 1, h = ashlar.course_top[row + 1] - by - 1;  // less the joint
    const uint32_t seed = hash32(static_cast<int32_t>(col), static_cast<int32_t>(row), 62);
    Cell c;
    if (x - bx >= w || y - by >= h) {
        c.height = -16;
        c.albedo = one * 6 / 10;
        return c;
    }
    // Worn arrises: some blocks keep a sharp edge, others are rounded off by two or three pixels.
    const int32_t e = edge_distance(x, y, bx, by, w, h);
    const int32_t wear = 1 + static_cast<int32_t>(seed % 3);
    c.height = bevel(e, wear) * 2 / wear + (fractal_noise(x * 256 / 6, y * 256 / 6, 3, 61) - one / 2) * 24 / one;
    // A face of its own: tone, a tilt toward one side, and now and then a darker stone.
    const int32_t tilt = static_cast<int32_t>((seed >> 4) % 9) - 4;
    c.height += tilt * (x - bx - w / 2) / 4;
    c.albedo = one * 74 / 100 + static_cast<int32_t>((seed >> 8) % 28) * one / 100 +
               (fractal_noise(x * 256 / 20, y * 256 / 12, 2, 63) - one / 2) / 5;
    if ((seed >> 16) % 7 == 0) c.albedo = c.albedo * 80 / 100;
    return c;
}

// Floor and step at the foot of the wall; the step is as wide as the door's frame.
Cell floor_cell(int32_t x, int32_t y) {
    Cell c{floor_stone, 0, one};
    if (y < 192 && 2 * x + 1 >= axis2 - frame_r2 && 2 * x + 1 < axis2 + frame_r2) {
        c.height = y == 186 ? 8 : 16;
        c.albedo = one * 90 / 100;
        if ((x - (axis2 - frame_r2) / 2) % 25 == 0) c.height = 0;
        return c;
    }
    int32_t row = y < 192 ? 0 : 1 + (y - 192) / 4;
    c.height = (y == 192 || y == 196 || (x + row * 11) % 36 == 0) ? -8 : 24;
    c.albedo = one * 75 / 100 + static_cast<int32_t>(hash32(x / 36, row, 64) % 16) * one / 100;
    return c;
}

// The lock plate, centred on the meeting stile: 21 x 32 at (150, 86), the keyhole at (160, 100).
constexpr int32_t plate_x = 150, plate_y = 86, plate_w = 21, plate_h = 32;

// The keyhole: a round head 10 pixels across on the screen about (160, 100.5), where the inner
// zoom's deepest windows (8 x 5 at (156, 98), 4 x 2 at (158, 99)) fall, and a tapered slot below.
bool in_keyhole(int32_t x, int32_t y) {
    const int32_t x2 = 2 * x + 1, y2 = 2 * y + 1;
    if (shown_dist2(x2, y2, 2 * stile, 201) <= 108) return true;
    if (y >= 101 && y <= 111) {
        const int32_t half2 = 4 + (y - 101) / 4;  // half width in half pixels: 2 px, widening to 3
        return std::abs(x2 - 2 * stile) <= half2;
    }
    return false;
}

// The iron straps: two bands 6 rows high across each leaf, clear of the meeting stile.
struct Strap {
    int32_t x, y, w;  // left column, top row, width
};
constexpr int32_t strap_h = 6;

bool in_strap(int32_t x, int32_t y, Strap& s) {
    const int32_t left_edge = (axis2 - opening_r2) / 2;
    for (int32_t band_y : {78, 150}) {
        for (const Strap leaf : {Strap{left_edge + 1, band_y, stile - 2 - left_edge}, Strap{stile + 2, band_y, 29}}) {
            if (y >= leaf.y && y < leaf.y + strap_h && x >= leaf.x && x < leaf.x + leaf.w) {
                s = leaf;
                return true;
            }
        }
    }
    return false;
}

// The door in its opening: planks of 8 pixels, the left leaf 136..159 and the right 161..191.
Cell door_cell(int32_t x, int32_t y) {
    const int32_t x2 = 2 * x + 1, y2 = 2 * y + 1;
    const int32_t left_edge = (axis2 - opening_r2) / 2;  // 136
    Cell c{door, -6 * 16, one};
    const bool meeting = x == stile || x == stile - 1;
    const int32_t plank = (x - left_edge) / 8;
    const bool groove = (x - left_edge) % 8 == 0;
    c.height = meeting  ? -9 * 16
               : groove ? -8 * 16
                        : -6 * 16 + (value_noise(x * 256 / 2, y * 256 / 24, 65) - one / 2) * 10 / one;
    c.albedo = one * 72 / 100 + static_cast<int32_t>(hash32(plank, 0, 66) % 22) * one / 100 +
               (fractal_noise(x * 256 / 3, y * 256 / 40, 3, 67) - one / 2) / 3;
    // Iron straps on each leaf, clear of the meeting stile.
    Strap band{};
    if (in_strap(x, y, band)) c = {strap, -5 * 16, one};
    // The lock plate: a clean iron face, its edges filed round, a rivet in each corner.
    if (x >= plate_x && x < plate_x + plate_w && y >= plate_y && y < plate_y + plate_h) {
        c.material = plate;
        c.height = -4 * 16 + bevel(edge_distance(x, y, plate_x, plate_y, plate_w, plate_h), 2);
        c.albedo = one;
        if (in_keyhole(x, y)) c = {hole, -12 * 16, one};
    }
    // The plate's shadow on the planks below it and to its right.
    if (c.material == door && x >= plate_x + 1 && x <= plate_x + plate_w && y >= plate_y + 1 &&
        y <= plate_y + plate_h + 1)
        c.albedo = c.albedo * 55 / 100;
    // Ring handles, one on each leaf.
    for (int32_t rx2 : {287, 363}) {
        int32_t d = static_cast<int32_t>(isqrt(shown_dist2(x2, y2, rx2, 226)));
        if (d >= 7 && d <= 12) {
            c.material = metal;
            c.height = -3 * 16 - std::abs(2 * d - 19) * 8;
            c.albedo = one;
        }
    }
    return c;
}

// Voussoirs round the arch and the jamb stones below it. outer2: the squared distance from
// the arch's centre (above the springing) or from the door's axis (below), in half pixels.
Cell frame_cell(int32_t x, int32_t y, int32_t outer2) {
    const int32_t x2 = 2 * x + 1, y2 = 2 * y + 1, ax2 = x2 - axis2;
    Cell c{y < 70 ? arch : jamb, 3 * 16, one};
    if (y < 70) {
        int32_t ang = angle16(ax2 * 5, (spring_y2 - y2) * 6);  // 0 at the right springing, 16384 at the top
        int32_t piece = (ang + 1024) / 2730;                   // twelve wedges and the keystone on top
        int32_t joint = (ang + 1024) % 2730;
        int32_t rr = static_cast<int32_t>(isqrt(outer2));
        c.height = (joint < 240 || rr < 60)
                       ? 16
                       : 3 * 16 + (fractal_noise(x * 256 / 5, y * 256 / 5, 2, 68) - one / 2) * 20 / one;
        if (piece == 6) c.height += 16;
        c.albedo = one * 85 / 100 + static_cast<int32_t>(hash32(piece, 1, 69) % 15) * one / 100;
    } else {
        int32_t course = (y - 70) / 14;
        bool joint = (y - 70) % 14 == 13 || std::abs(ax2) < 60;
        c.height = joint ? 16 : 3 * 16 + (fractal_noise(x * 256 / 5, y * 256 / 5, 2, 70) - one / 2) * 20 / one;
        c.albedo = one * 85 / 100 + static_cast<int32_t>(hash32(course, x < 164, 71) % 15) * one / 100;
    }
    return c;
}

// Brazier niches: an arched recess, a brazier on its sill. False outside them.
bool niche_cell(int32_t x, int32_t y, Cell& cell) {
    const int32_t x2 = 2 * x + 1, y2 = 2 * y + 1;
    for (int32_t n = 0; n < 2; ++n) {
        int32_t cx2 = niche_cx2[n];
        int32_t dx2 = x2 - cx2;
        bool in_bowl = y >= 100 && y <= 108 && std::abs(dx2) <= 2 * (8 - (y - 100) / 2);
        bool in_stem = y > 108 && y <= 113 && std::abs(dx2) <= 3;
        if (in_bowl || in_stem) {
            Cell c{y <= 101 ? coal : bowl, 4 * 16, one};
            if (y <= 101) c.albedo = one * 70 / 100 + static_cast<int32_t>(hash32(x, y, 72) % 30) * one / 100;
            cell = c;
            return true;
        }
        if (y >= 114 && y < 118 && std::abs(dx2) <= niche_r2 + 9) {
            Cell c{y == 114 ? sill : wall, y == 114 ? 5 * 16 : 4 * 16, one};
            cell = c;
            return true;
        }
        int32_t nr2 = y < 62 ? shown_dist2(x2, y2, cx2, 124) : dx2 * dx2;
        if (y < 114 && nr2 < niche_r2 * niche_r2) {
            bool side = nr2 >= 16 * 16;
            Cell c{side ? reveal : niche_back, side ? -2 * 16 : -16 * 16, one};
            cell = c;
            return true;
        }
    }
    return false;
}

Cell surface(int32_t x, int32_t y) {
    if (y >= 186) return floor_cell(x, y);
    const int32_t x2 = 2 * x + 1, y2 = 2 * y + 1;  // pixel centre in half pixels
    const int32_t ax2 = x2 - axis2;
    const int32_t r2 = y < 70 ? shown_dist2(x2, y2, axis2, spring_y2) : ax2 * ax2;
    if (r2 < opening_r2 * opening_r2) return door_cell(x, y);
    if (r2 < frame_r2 * frame_r2) return frame_cell(x, y, r2);
    Cell niche;
    if (niche_cell(x, y, niche)) return niche;
    return wall_block(x, y);
}

int32_t torch_light(int32_t x, int32_t y, int32_t h, int32_t nx, int32_t ny, int32_t nz) {
    int32_t total = 0;
    for (const Point16& t : torches) {
        int64_t lx = t.x - (x * 16 + 8), ly = t.y - (y * 16 + 8), lz = torch_z16 - h;
        int64_t d2 = lx * lx + ly * ly + lz * lz;
        int64_t d = isqrt(d2);
        if (d == 0) continue;
        int64_t dot = (nx * lx + ny * ly + nz * lz) / d;  // one * cos
        if (dot < 0) dot = 0;
        constexpr int64_t r2 = int64_t{78 * 16} * (78 * 16);
        total += static_cast<int32_t>(dot * r2 / (r2 + d2));
    }
    return total;
}

int32_t nearest_torch_x2(int32_t x) { return 2 * x + 1 < axis2 ? niche_cx2[0] : niche_cx2[1]; }

// The brazier: a rim that catches the fire, a round belly lit from above and from the flame's side.
int32_t bowl_light(int32_t x, int32_t y) {
    int32_t u = (2 * x + 1 - nearest_torch_x2(x)) * one / 16;  // -1..1 across the bowl
    if (y == 102) return one * 80 / 100 - std::abs(u) / 5;
    if (y > 108) return one * 30 / 100 - std::abs(u) / 8;
    return one * 52 / 100 - (y - 103) * one / 25 - (u * u / one) * 30 / 100;
}

// A rivet's head at (rx, ry): a dome of 2 x 2, lit at its upper left, shaded at its lower right.
// The light in percent, or -1 off it.
int32_t rivet_percent(int32_t x, int32_t y, int32_t rx, int32_t ry) {
    if (x < rx || x > rx + 1 || y < ry || y > ry + 1) return -1;
    const int32_t k = x - rx + y - ry;
    return k == 0 ? 90 : k == 1 ? 64 : 34;
}

// The lock plate, lit evenly from both braziers above it: a flat face, its filed edges bright along
// the top and sides and dark along the foot, the rivets' heads catching the light.
int32_t plate_light(int32_t x, int32_t y) {
    const int32_t e = edge_distance(x, y, plate_x, plate_y, plate_w, plate_h);
    int32_t light = one * 52 / 100 - (y - plate_y) * one / 300;
    if (e < 2) light = y >= plate_y + plate_h - 2 ? one * 26 / 100 : one * (e == 0 ? 80 : 68) / 100;
    // A rivet in each corner.
    for (int32_t rx : {plate_x + 2, plate_x + plate_w - 4}) {
        for (int32_t ry : {plate_y + 2, plate_y + plate_h - 4}) {
            if (const int32_t r = rivet_percent(x, y, rx, ry); r >= 0) light = one * r / 100;
        }
    }
    return light;
}

// A strap, forged flat like the plate: one tone, its top edge bright, its ends and foot dark, a
// rivet every 9 columns lit as the plate's are; the lower pair in less light.
int32_t strap_light(int32_t x, int32_t y) {
    Strap s{};
    if (!in_strap(x, y, s)) return 0;
    const int32_t lit = s.y < plate_y ? 100 : 70;  // the lower straps stand further from the fire
    int32_t light = 44;
    if (y == s.y) light = 70;
    if (y == s.y + strap_h - 1) light = 22;
    if ((x == s.x || x == s.x + s.w - 1) && y > s.y && y < s.y + strap_h - 1) light = 30;
    if (x >= s.x + 3) {  // a rivet every 9 columns from the strap's fourth
        if (const int32_t r = rivet_percent(x, y, x - (x - s.x - 3) % 9, s.y + 2); r >= 0) light = r;
    }
    return one * light / 100 * lit / 100;
}

// The sides of a niche face the flame and glow with it: brightest level with the flame's heart,
// fading up into the arch and down to the sill.
int32_t reveal_glow(int32_t y) { return one - std::abs(y - 86) * one / 34; }

// The floor faces up, toward the braziers above it: lit by how near they stand across the floor.
int32_t floor_light(int32_t x, int32_t y, const Cell& c) {
    int32_t near = 0;
    for (const Point16& t : torches) {
        int32_t dx = x - t.x / 16;
        near += static_cast<int32_t>(int64_t{one} * 3600 / (3600 + dx * dx));
    }
    int32_t light = one * 8 / 100 + near * 30 / 100;
    if (c.height <= 0)
        light = light * 5 / 10;  // joints
    else if (c.height < 16)
        light += one * 15 / 100;  // the step's lit nose
    light = light * c.albedo / one;
    return light - clamp32(y - 192, 0, 8) * one / 100;
}

}  // namespace

GatePart gate_part(int32_t x, int32_t y) {
    switch (surface(x, y).material) {
        case door:
        case metal:
        case strap:
        case plate:
        case hole: return GatePart::door;
        case arch:
        case jamb: return GatePart::frame;
        case niche_back:
        case reveal:
        case sill:
        case coal:
        case bowl: return GatePart::niche;
        default: return GatePart::wall;
    }
}

Art draw_inner() {
    Art art;
    art.width = W;
    art.height = H;
    art.palette = gate_palette();
    std::vector<Cell> cells(static_cast<size_t>(W * H));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) cells[static_cast<size_t>(y * W + x)] = surface(x, y);
    auto at = [&](int32_t x, int32_t y) -> const Cell& {
        return cells[static_cast<size_t>(clamp32(y, 0, H - 1) * W + clamp32(x, 0, W - 1))];
    };
    art.pixels.assign(static_cast<size_t>(W * H), 0);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const Cell& c = at(x, y);
            int32_t gx = clamp32(at(x + 1, y).height - at(x - 1, y).height, -96, 96);
            int32_t gy = clamp32(at(x, y + 1).height - at(x, y - 1).height, -96, 96);
            // Normal (-slope x, -slope y, 1), slopes in pixels per pixel.
            int64_t nx = -int64_t{gx} * one / 32, ny = -int64_t{gy} * one / 32, nz = one;
            int64_t len = isqrt(nx * nx + ny * ny + nz * nz);
            int32_t lit = torch_light(x, y, c.height, static_cast<int32_t>(nx * one / len),
                                      static_cast<int32_t>(ny * one / len), static_cast<int32_t>(nz * one / len));
            int32_t light = one * 4 / 100 + static_cast<int32_t>(int64_t{lit} * c.albedo / one) * 95 / 100;
            uint8_t v;
            switch (c.material) {
                case door: v = dither(wood, light * 9 / 10, x, y); break;
                // Smith's iron in bands of tone with narrow seams, and the straps and the lock plate
                // filed flat, one tone a pixel: clean when the zooms magnify them sixteen and eighty
                // times.
                case metal: v = dither_bands(iron, 8, light, x, y); break;
                case strap: v = ramp_index(iron, strap_light(x, y)); break;
                case plate: v = ramp_index(iron, plate_light(x, y)); break;
                case bowl: v = dither(iron, bowl_light(x, y), x, y); break;
                case coal: v = dither(embers, c.albedo * (y == 100 ? 9 : 6) / 10, x, y); break;
                case hole: v = 0; break;
                case niche_back: v = dither(soot, (clamp32(y - 92, 0, 20) * one / 20) / 2, x, y); break;
                case reveal: v = dither(glow, reveal_glow(y), x, y); break;
                case sill:
                    v = dither(glow, one * 70 / 100 - std::abs(2 * x + 1 - nearest_torch_x2(x)) * one / 80, x, y);
                    break;
                case floor_stone: v = dither(stone, floor_light(x, y, c), x, y); break;
                default: v = dither(stone, light, x, y); break;
            }
            art.pixels[static_cast<size_t>(y * W + x)] = v;
        }
    }
    return art;
}
