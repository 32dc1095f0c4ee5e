// The flash analysis: levels, pixel tracks, the sliding fields and their counts.
#include "display/flash_analysis.h"

#include <algorithm>

namespace {

// sRGB component c (0..255) as linear light in units of 1 / 65,536, rounded: the WCAG formula,
// ((c / 255 + 0.055) / 1.055) ^ 2.4, or c / 255 / 12.92 at and below 0.04045.
constexpr uint32_t kLinear[256] = {
    0,     20,    40,    60,    80,    99,    119,   139,   159,   179,   199,   219,   241,   264,   288,   313,
    340,   367,   396,   427,   458,   491,   526,   562,   599,   637,   677,   718,   761,   805,   851,   898,
    947,   997,   1048,  1101,  1156,  1212,  1270,  1330,  1391,  1453,  1517,  1583,  1651,  1720,  1791,  1863,
    1937,  2013,  2090,  2170,  2250,  2333,  2418,  2504,  2592,  2681,  2773,  2866,  2961,  3058,  3157,  3258,
    3360,  3464,  3570,  3678,  3788,  3900,  4014,  4129,  4247,  4366,  4488,  4611,  4736,  4864,  4993,  5124,
    5257,  5392,  5530,  5669,  5810,  5953,  6099,  6246,  6395,  6547,  6701,  6856,  7014,  7174,  7336,  7500,
    7666,  7834,  8004,  8177,  8352,  8529,  8708,  8889,  9072,  9258,  9446,  9636,  9828,  10022, 10219, 10418,
    10619, 10822, 11028, 11236, 11446, 11658, 11873, 12090, 12309, 12531, 12754, 12981, 13209, 13440, 13673, 13909,
    14147, 14387, 14629, 14874, 15122, 15372, 15624, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18278, 18556, 18838, 19121, 19408, 19696, 19988, 20281, 20578, 20876, 21178, 21481, 21788, 22096, 22408, 22722,
    23038, 23357, 23679, 24003, 24329, 24659, 24991, 25325, 25662, 26002, 26344, 26689, 27036, 27387, 27739, 28095,
    28453, 28813, 29177, 29543, 29911, 30283, 30657, 31033, 31413, 31795, 32180, 32567, 32957, 33350, 33746, 34144,
    34545, 34949, 35355, 35765, 36177, 36591, 37009, 37429, 37852, 38278, 38707, 39138, 39572, 40009, 40449, 40892,
    41337, 41786, 42237, 42691, 43147, 43607, 44069, 44534, 45003, 45474, 45947, 46424, 46904, 47386, 47871, 48360,
    48851, 49345, 49842, 50342, 50844, 51350, 51859, 52370, 52884, 53402, 53922, 54445, 54972, 55501, 56033, 56568,
    57106, 57647, 58191, 58738, 59288, 59841, 60397, 60956, 61518, 62083, 62651, 63222, 63796, 64373, 64953, 65536,
};

constexpr uint32_t kLumaR = 2126, kLumaG = 7152, kLumaB = 722;  // per 10,000

// Summed area of a field-sized box at (x, y) in a (w + 1) x (h + 1) table.
int32_t box_sum(const std::vector<int32_t>& s, int stride, int x, int y, int bw, int bh) {
    const size_t top = static_cast<size_t>(y) * stride, bottom = static_cast<size_t>(y + bh) * stride;
    return s[bottom + x + bw] - s[bottom + x] - s[top + x + bw] + s[top + x];
}

void summed_area(const std::vector<int8_t>& marks, int sign, int w, int h, std::vector<int32_t>& s) {
    const int stride = w + 1;
    s.assign(static_cast<size_t>(stride) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        int32_t row = 0;
        const int8_t* m = marks.data() + static_cast<size_t>(y) * w;
        int32_t* above = s.data() + static_cast<size_t>(y) * stride;
        int32_t* here = above + stride;
        for (int x = 0; x < w; ++x) {
            row += m[x] == sign;
            here[x + 1] = above[x + 1] + row;
        }
    }
}

bool reaches(uint32_t a, uint32_t b, FlashKind kind, bool red_a, bool red_b) {
    const uint32_t change = a > b ? a - b : b - a;
    if (kind == kGeneralFlash) return change >= kLuminanceStep && std::min(a, b) < kLuminanceDark;
    return change > static_cast<uint32_t>(kRedStep) && (red_a || red_b);
}

// The old grid's index nearest to i of a new grid of n, from one of n_old.
int nearest(int i, int n, int n_old) { return std::min(n_old - 1, static_cast<int>(int64_t(i) * n_old / n)); }

void remap(FlashAnalyser& a, int width, int height, int field_width, int field_height) {
    const int across = width - field_width + 1, down = height - field_height + 1;
    for (int k = 0; k < 2; ++k) {
        std::vector<FlashTrack> tracks(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const int oy = nearest(y, height, a.height);
            for (int x = 0; x < width; ++x)
                tracks[static_cast<size_t>(y) * width + x] =
                    a.tracks[k][static_cast<size_t>(oy) * a.width + nearest(x, width, a.width)];
        }
        a.tracks[k] = std::move(tracks);
    }
    // Each new field takes over the history of the nearest old one.
    std::vector<uint32_t> source(static_cast<size_t>(across) * down);
    for (int y = 0; y < down; ++y) {
        for (int x = 0; x < across; ++x)
            source[static_cast<size_t>(y) * across + x] = static_cast<uint32_t>(
                nearest(y, down, a.fields_down) * a.fields_across + nearest(x, across, a.fields_across));
    }
    std::vector<std::vector<uint32_t>> users(a.field_count[0].size());
    for (size_t n = 0; n < source.size(); ++n) users[source[n]].push_back(static_cast<uint32_t>(n));
    for (std::vector<uint32_t>& frame : a.history) {
        std::vector<uint32_t> moved;
        for (uint32_t entry : frame) {
            for (uint32_t n : users[entry / 2]) moved.push_back(n * 2 + entry % 2);
        }
        frame = std::move(moved);
    }
    for (int k = 0; k < 2; ++k) {
        std::vector<int8_t> direction(source.size());
        std::vector<uint16_t> count(source.size());
        for (size_t n = 0; n < source.size(); ++n) {
            direction[n] = a.field_direction[k][source[n]];
            count[n] = a.field_count[k][source[n]];
        }
        a.field_direction[k] = std::move(direction);
        a.field_count[k] = std::move(count);
    }
}

inline FlashLevel level_of(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t lr = kLinear[r], lg = kLinear[g], lb = kLinear[b];
    FlashLevel level;
    level.luminance = kLumaR * lr + kLumaG * lg + kLumaB * lb;
    level.red = std::max(0, static_cast<int32_t>(lr) - static_cast<int32_t>(lg) - static_cast<int32_t>(lb));
    const uint32_t sum = lr + lg + lb;
    level.saturated_red = sum > 0 && 5 * lr >= 4 * sum;
    return level;
}

inline int step(FlashTrack& t, const FlashLevel& level, FlashKind kind) {
    const uint32_t v = kind == kGeneralFlash ? level.luminance : static_cast<uint32_t>(level.red);
    const bool red = level.saturated_red;
    if (t.extreme < 0) {
        t.extreme = static_cast<int32_t>(v);
        t.extreme_red = red;
        return 0;
    }
    const uint32_t e = static_cast<uint32_t>(t.extreme);
    // Going on the same way moves the extreme along.
    if ((t.direction > 0 && v >= e) || (t.direction < 0 && v <= e)) {
        t.extreme = static_cast<int32_t>(v);
        t.extreme_red = red;
        return 0;
    }
    if (!reaches(v, e, kind, red, t.extreme_red)) return 0;
    t.direction = v > e ? 1 : -1;
    t.extreme = static_cast<int32_t>(v);
    t.extreme_red = red;
    return t.direction;
}

}  // namespace

FlashLevel flash_level(uint8_t r, uint8_t g, uint8_t b) { return level_of(r, g, b); }

uint32_t linear_light(uint8_t c) { return kLinear[c]; }

int flash_track_step(FlashTrack& track, const FlashLevel& level, FlashKind kind) { return step(track, level, kind); }

int flash_field_size(int pixels) { return std::max(1, (pixels + 1) / 3); }

void flash_begin_frame(FlashAnalyser& a, int width, int height) {
    const int fw = flash_field_size(width), fh = flash_field_size(height);
    if (a.width != width || a.height != height) {
        if (a.width == 0) {
            for (int k = 0; k < 2; ++k) {
                a.tracks[k].assign(static_cast<size_t>(width) * height, FlashTrack{});
                a.field_direction[k].assign(static_cast<size_t>(width - fw + 1) * (height - fh + 1), 0);
                a.field_count[k].assign(a.field_direction[k].size(), 0);
            }
            a.history.assign(kFlashWindowFrames, {});
        } else {
            remap(a, width, height, fw, fh);
        }
        a.width = width;
        a.height = height;
        a.field_width = fw;
        a.field_height = fh;
        a.fields_across = width - fw + 1;
        a.fields_down = height - fh + 1;
    }
    // The frame that falls out of the window.
    std::vector<uint32_t>& leaving = a.history[a.frames % kFlashWindowFrames];
    for (uint32_t entry : leaving) --a.field_count[entry % 2][entry / 2];
    leaving.clear();
}

void flash_levels(FlashAnalyser& a, const RgbImage& picture) {
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    a.levels.resize(n);
    // A picture of the show has a palette's worth of colours: a small cache keyed by the colour.
    constexpr int kCacheBits = 10;
    std::vector<uint32_t> keys(size_t(1) << kCacheBits, UINT32_MAX);
    std::vector<FlashLevel> values(size_t(1) << kCacheBits);
    const uint8_t* p = picture.rgb.data();
    for (size_t i = 0; i < n; ++i, p += 3) {
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (keys[slot] != key) {
            keys[slot] = key;
            values[slot] = level_of(p[0], p[1], p[2]);
        }
        a.levels[i] = values[slot];
    }
}

void flash_pixel_marks(FlashAnalyser& a) {
    const size_t n = a.levels.size();
    for (int k = 0; k < 2; ++k) {
        const FlashKind kind = static_cast<FlashKind>(k);
        a.marks[k].resize(n);
        a.next_tracks[k] = a.tracks[k];
        int8_t* marks = a.marks[k].data();
        FlashTrack* next = a.next_tracks[k].data();
        const FlashLevel* levels = a.levels.data();
        uint32_t brighter = 0, darker = 0;
        for (size_t i = 0; i < n; ++i) {
            const int m = step(next[i], levels[i], kind);
            marks[i] = static_cast<int8_t>(m);
            brighter += m > 0;
            darker += m < 0;
        }
        a.mark_totals[k][0] = brighter;
        a.mark_totals[k][1] = darker;
    }
}

void flash_set_level(FlashAnalyser& a, size_t i, const FlashLevel& level) {
    a.levels[i] = level;
    for (int k = 0; k < 2; ++k) {
        const int8_t was = a.marks[k][i];
        a.next_tracks[k][i] = a.tracks[k][i];
        const int8_t now = static_cast<int8_t>(step(a.next_tracks[k][i], level, static_cast<FlashKind>(k)));
        a.marks[k][i] = now;
        if (was > 0) --a.mark_totals[k][0];
        if (was < 0) --a.mark_totals[k][1];
        if (now > 0) ++a.mark_totals[k][0];
        if (now < 0) ++a.mark_totals[k][1];
    }
}

void flash_field_moves(FlashAnalyser& a) {
    const int w = a.width, h = a.height, stride = w + 1;
    const int32_t area = a.field_width * a.field_height;
    const size_t fields = static_cast<size_t>(a.fields_across) * a.fields_down;
    for (int k = 0; k < 2; ++k) {
        a.field_moves[k].assign(fields, 0);
        // No field can reach a quarter when the whole picture holds fewer such pixels.
        const bool brighter_possible = 4 * static_cast<int64_t>(a.mark_totals[k][0]) >= area;
        const bool darker_possible = 4 * static_cast<int64_t>(a.mark_totals[k][1]) >= area;
        if (!brighter_possible && !darker_possible) continue;
        std::vector<int32_t>& up = a.sums[2 * k];
        std::vector<int32_t>& down = a.sums[2 * k + 1];
        if (brighter_possible) summed_area(a.marks[k], 1, w, h, up);
        if (darker_possible) summed_area(a.marks[k], -1, w, h, down);
        for (int y = 0; y < a.fields_down; ++y) {
            for (int x = 0; x < a.fields_across; ++x) {
                const int32_t brighter =
                    brighter_possible ? box_sum(up, stride, x, y, a.field_width, a.field_height) : 0;
                const int32_t darker = darker_possible ? box_sum(down, stride, x, y, a.field_width, a.field_height) : 0;
                a.field_moves[k][static_cast<size_t>(y) * a.fields_across + x] =
                    static_cast<uint8_t>((4 * brighter >= area ? 1 : 0) | (4 * darker >= area ? 2 : 0));
            }
        }
    }
}

int flash_added_transitions(const FlashAnalyser& a, FlashKind kind, size_t field) {
    const uint8_t moves = a.field_moves[kind][field];
    const int8_t last = a.field_direction[kind][field];
    if (moves == 3) return 2;
    if (moves == 1) return last != 1 ? 1 : 0;
    if (moves == 2) return last != -1 ? 1 : 0;
    return 0;
}

FlashFrame flash_commit_frame(FlashAnalyser& a) {
    for (int k = 0; k < 2; ++k) std::swap(a.tracks[k], a.next_tracks[k]);
    FlashFrame frame;
    std::vector<uint32_t>& counted = a.history[a.frames % kFlashWindowFrames];
    for (int k = 0; k < 2; ++k) {
        const FlashKind kind = static_cast<FlashKind>(k);
        for (size_t f = 0; f < a.field_moves[k].size(); ++f) {
            const uint8_t moves = a.field_moves[k][f];
            if (moves == 0) continue;
            const int added = flash_added_transitions(a, kind, f);
            int8_t& last = a.field_direction[k][f];
            // Both ways at once: the way back from the last one first, so both count.
            last = moves == 3 ? (last == -1 ? -1 : 1) : moves == 1 ? 1 : -1;
            if (added == 0) continue;
            a.field_count[k][f] = static_cast<uint16_t>(a.field_count[k][f] + added);
            for (int i = 0; i < added; ++i) counted.push_back(static_cast<uint32_t>(f * 2 + k));
            if (a.field_count[k][f] > frame.transitions[k]) {
                frame.transitions[k] = a.field_count[k][f];
                frame.field_x[k] = static_cast<int>(f % a.fields_across);
                frame.field_y[k] = static_cast<int>(f / a.fields_across);
            }
        }
    }
    ++a.frames;
    return frame;
}

FlashFrame flash_analyse(FlashAnalyser& a, const RgbImage& picture) {
    flash_begin_frame(a, picture.width, picture.height);
    flash_levels(a, picture);
    flash_pixel_marks(a);
    flash_field_moves(a);
    return flash_commit_frame(a);
}
