// A bold stroke font on a 4 x 6 grid, drawn with a pen square on the screen, and masks made from it.
#include "art_font.h"
#include "art_common.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

// Turns text into coverage masks and masks into distance fields. Characters select strokes on a
// small grid, which a style scales to eighths of a pixel; a rectangular pen is swept along the
// segments, and the 16 samples of a pixel record what it touches. The sample counts become
// coverage of 0..16, merged into a mask that the caller supplies or that is made to fit the text.
// The distance field splits such a mask at half coverage and measures from both sides, so it
// depends on that 0..16 scale.
struct Point {
    int32_t x, y;
};
using Stroke = std::vector<Point>;

// Stroke points use y = 0 for the top and y = 6 for the baseline. A width of 0 is valid: the
// letter is then just as wide as the pen.
struct Letter {
    int32_t width;  // grid steps
    std::vector<Stroke> strokes;
};

// The result is never null and points to static data, so it stays valid. Characters without a
// drawing, such as digits, come back as a space. The capitals are indexed by c - 'A' and must stay
// in alphabetical order, while the lower case entries must match the indices in the switch.
const Letter* letter_for(char c) {
    static const Letter space{2, {}};
    static const Letter letters[] = {
        {4, {{{0, 6}, {0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 6}}, {{0, 3}, {4, 3}}}},                                  // A
        {4, {{{0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{3, 3}, {4, 4}, {4, 5}, {3, 6}, {0, 6}, {0, 0}}}},  // B
        {4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}}}},                                    // C
        {4, {{{0, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {0, 6}, {0, 0}}}},                                            // D
        {4, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}},                                                  // E
        {4, {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}},                                                          // F
        {4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 3}, {2, 3}}}},                    // G
        {4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}},                                                // H
        {2, {{{0, 0}, {2, 0}}, {{1, 0}, {1, 6}}, {{0, 6}, {2, 6}}}},                                                // I
        {4, {{{4, 0}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},                                                            // J
        {4, {{{0, 0}, {0, 6}}, {{4, 0}, {1, 3}, {0, 3}}, {{1, 3}, {4, 6}}}},                                        // K
        {4, {{{0, 0}, {0, 6}, {4, 6}}}},                                                                            // L
        {6, {{{0, 6}, {0, 0}, {3, 3}, {6, 0}, {6, 6}}}},                                                            // M
        {4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},                                                                    // N
        {4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},                            // O
        {4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}}},                                            // P
        {4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}, {{2, 4}, {4, 6}}}},          // Q
        {4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{2, 3}, {4, 5}, {4, 6}}}},                  // R
        {4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},    // S
        {4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}},                                                                  // T
        {4, {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}},                                                    // U
        {4, {{{0, 0}, {0, 3}, {2, 6}, {4, 3}, {4, 0}}}},                                                            // V
        {6, {{{0, 0}, {0, 6}, {3, 3}, {6, 6}, {6, 0}}}},                                                            // W
        {4, {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}}},                                                                  // X
        {4, {{{0, 0}, {0, 1}, {2, 3}, {4, 1}, {4, 0}}, {{2, 3}, {2, 6}}}},                                          // Y
        {4, {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}}},                                                                    // Z
    };
    static const Letter lower[] = {
        {4, {{{4, 2}, {1, 2}, {0, 3}, {1, 4}, {3, 4}, {4, 5}, {3, 6}, {0, 6}}}},          // s
        {3, {{{1, 0}, {1, 5}, {2, 6}, {3, 6}}, {{0, 2}, {3, 2}}}},                        // t
        {4, {{{0, 2}, {0, 5}, {1, 6}, {3, 6}, {4, 5}}, {{4, 2}, {4, 6}}}},                // u
        {4, {{{4, 0}, {4, 6}, {1, 6}, {0, 5}, {0, 3}, {1, 2}, {4, 2}}}},                  // d
        {0, {{{0, 2}, {0, 6}}, {{0, 0}, {0, 0}}}},                                        // i
        {4, {{{1, 2}, {3, 2}, {4, 3}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 3}, {1, 2}}}},  // o
    };
    // The dot is a stroke whose two points coincide, which stamps the pen once in place.
    static const Letter bang{0, {{{0, 0}, {0, 4}}, {{0, 6}, {0, 6}}}};
    if (c >= 'A' && c <= 'Z') return &letters[c - 'A'];
    switch (c) {
        case 's': return &lower[0];
        case 't': return &lower[1];
        case 'u': return &lower[2];
        case 'd': return &lower[3];
        case 'i': return &lower[4];
        case 'o': return &lower[5];
        case '!': return &bang;
        default: return &space;
    }
}

struct Fraction {
    int64_t num, den;  // den > 0
};

// Cross-multiplying compares without division or rounding, but gives the right order only while
// both denominators are positive.
bool less(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }

// Whether the rectangular pen of half sides r[0] across and r[1] up, moved along a..b, covers
// p (all in the same units).
bool pen_covers(Point p, Point a, Point b, const int32_t r[2]) {
    // lo..hi is the part of the segment, as a fraction of its length, during which the pen covers
    // p; each axis narrows it. With a = (0, 0), b = (16, 0) and half sides of 4, p = (19, 1) needs
    // at least 15/16 and is covered, but p = (21, 1) needs 17/16 and is not.
    Fraction lo{0, 1};
    Fraction hi{1, 1};
    const int32_t pc[2] = {p.x, p.y};
    const int32_t ac[2] = {a.x, a.y};
    const int32_t d[2] = {b.x - a.x, b.y - a.y};
    for (int k = 0; k < 2; ++k) {
        // Without movement on this axis there is nothing to divide by: p is within reach all the
        // way or not at all.
        if (d[k] == 0) {
            if (std::abs(pc[k] - ac[k]) > r[k]) return false;
            continue;
        }
        int64_t n1 = pc[k] - r[k] - ac[k];
        int64_t n2 = pc[k] + r[k] - ac[k];
        int64_t den = d[k];
        // A segment running backwards enters and leaves in reverse order, so the bounds swap as
        // their signs change, which also keeps den positive for less.
        if (den < 0) {
            std::swap(n1, n2);
            n1 = -n1;
            n2 = -n2;
            den = -den;
        }
        Fraction f1{n1, den};
        Fraction f2{n2, den};
        if (less(lo, f1)) lo = f1;
        if (less(f2, hi)) hi = f2;
    }
    // Equal bounds count as covered, so a sample exactly on the pen's edge is set.
    return !less(hi, lo);
}

// Sample grid: 8 units per pixel, samples at odd units, pen centres on even units.
void stamp_segment(std::vector<uint16_t>& bits, int32_t w, int32_t h, Point a, Point b, const int32_t r[2]) {
    // The box has a pixel to spare on each side for the rounding of the divisions, and is clipped
    // to the mask, so strokes may run off the picture.
    int32_t x0 = std::max(0, (std::min(a.x, b.x) - r[0]) / 8 - 1);
    int32_t x1 = std::min(w - 1, (std::max(a.x, b.x) + r[0]) / 8 + 1);
    int32_t y0 = std::max(0, (std::min(a.y, b.y) - r[1]) / 8 - 1);
    int32_t y1 = std::min(h - 1, (std::max(a.y, b.y) + r[1]) / 8 + 1);
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            uint16_t& cell = bits[static_cast<size_t>(y * w + x)];
            for (int32_t s = 0; s < 16; ++s) {
                // Samples are only ever added, so strokes that cross or share a corner do not
                // count twice.
                if (cell & (1u << s)) continue;
                // The low two bits of s pick the column and the next two the row: s = 6 is column
                // 2, row 1, at offset (5, 3).
                Point p{x * 8 + (s & 3) * 2 + 1, y * 8 + (s >> 2) * 2 + 1};
                if (pen_covers(p, a, b, r)) cell = static_cast<uint16_t>(cell | (1u << s));
            }
        }
    }
}

}  // namespace

// Vertical measures are 5/6 of the horizontal ones, in eighths of a pixel, which looks square
// where pixels are 6/5 as tall as they are wide. A unit of 6 gives a rise of 40 eighths, or 5
// rows.
StrokeStyle shown_style(int32_t unit, int32_t pen, int32_t spacing) {
    return StrokeStyle{unit, pen, spacing, unit * 8 * 5 / 6, pen * 8 * 5 / 6};
}

// Six grid steps plus one pen height, rounded up to whole rows: a rise of 40 and a pen of 20
// eighths make 32.5, so 33.
int32_t text_height(StrokeStyle style) { return (6 * style.rise8 + style.pen_rows8 + 7) / 8; }

int32_t text_width(const std::string& text, StrokeStyle style) {
    int32_t w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The pen reaches half its width beyond the outer points on both sides, hence one whole
        // pen per letter. With unit 6, pen 3 and spacing 2, "HI" takes 27 + 2 + 15 = 44 pixels.
        w += letter_for(text[i])->width * style.unit + style.pen;
        if (i + 1 < text.size()) w += style.spacing;
    }
    return w;
}

void draw_text(Mask& mask, const std::string& text, StrokeStyle style, int32_t x, int32_t y) {
    // The whole text shares one sample grid, so letters that overlap merge by sample before
    // anything is counted.
    std::vector<uint16_t> bits(static_cast<size_t>(mask.width * mask.height), 0);
    const int32_t r[2] = {style.pen * 4, style.pen_rows8 / 2};
    int32_t pen_x = x;
    for (char c : text) {
        const Letter* letter = letter_for(c);
        for (const Stroke& stroke : letter->strokes) {
            auto grid = [&](Point g) {
                // Adding the half pen puts the outer edge of the stroke, not its centre, at x and
                // y.
                return Point{(pen_x + g.x * style.unit) * 8 + r[0], y * 8 + g.y * style.rise8 + r[1]};
            };
            if (stroke.size() == 1) stamp_segment(bits, mask.width, mask.height, grid(stroke[0]), grid(stroke[0]), r);
            for (size_t i = 0; i + 1 < stroke.size(); ++i) {
                stamp_segment(bits, mask.width, mask.height, grid(stroke[i]), grid(stroke[i + 1]), r);
            }
        }
        // This advance must agree with text_width, or render_text would size its mask wrongly.
        pen_x += letter->width * style.unit + style.pen + style.spacing;
    }
    for (size_t i = 0; i < bits.size(); ++i) {
        int32_t count = std::popcount(static_cast<unsigned>(bits[i]));
        // Taking the larger value keeps what the mask already held and stops coverage from passing
        // 16.
        mask.coverage[i] = std::max(mask.coverage[i], count);
    }
}

Mask render_text(const std::string& text, StrokeStyle style, int32_t margin) {
    Mask mask;
    mask.width = text_width(text, style) + 2 * margin;
    mask.height = text_height(style) + 2 * margin;
    // The coverage must have its full size before draw_text, which writes by index and does not
    // resize it.
    mask.coverage.assign(static_cast<size_t>(mask.width * mask.height), 0);
    draw_text(mask, text, style, margin, margin);
    return mask;
}

namespace {

// Squared distance from every pixel to the nearest pixel for which target is set: the exact
// two-pass transform of Meijster, Roerdink and Hesselink, all in integers.
std::vector<int64_t> squared_distance_to(const std::vector<bool>& target, int32_t w, int32_t h) {
    // Larger than any distance within the image, so it stands for a column without a target, yet
    // small enough to square without overflow.
    const int64_t far = int64_t{w} + h + 1;
    std::vector<int64_t> g(static_cast<size_t>(w * h));
    for (int32_t x = 0; x < w; ++x) {
        auto at = [&](int32_t y) -> int64_t& { return g[static_cast<size_t>(y * w + x)]; };
        at(0) = target[static_cast<size_t>(x)] ? 0 : far;
        // The first pass works in columns: this sweep carries the distance down from the nearest
        // target above, and the next one carries it up from below.
        for (int32_t y = 1; y < h; ++y) at(y) = target[static_cast<size_t>(y * w + x)] ? 0 : at(y - 1) + 1;
        for (int32_t y = h - 2; y >= 0; --y)
            if (at(y + 1) < at(y)) at(y) = at(y + 1) + 1;
    }
    std::vector<int64_t> out(static_cast<size_t>(w * h));
    // For each row, s holds the columns that are nearest somewhere, and t the first x at which
    // each takes over.
    std::vector<int32_t> s(static_cast<size_t>(w)), t(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const int64_t* row = &g[static_cast<size_t>(y * w)];
        auto f = [&](int64_t x, int32_t i) { return (x - i) * (x - i) + row[i] * row[i]; };
        auto sep = [&](int32_t i, int32_t u) {
            // The last x at which column i is still at least as near as u, rounded down. For
            // columns 0 and 2, both holding 0, it is 1, so the tie at x = 1 stays with column 0
            // and u starts at 2.
            return (int64_t{u} * u - int64_t{i} * i + row[u] * row[u] - row[i] * row[i]) / (2 * int64_t{u - i});
        };
        int32_t q = 0;
        s[0] = 0;
        t[0] = 0;
        for (int32_t u = 1; u < w; ++u) {
            // A column that u already beats at the start of its own range can win nowhere, so it
            // is dropped.
            while (q >= 0 && f(t[static_cast<size_t>(q)], s[static_cast<size_t>(q)]) > f(t[static_cast<size_t>(q)], u))
                --q;
            if (q < 0) {
                q = 0;
                s[0] = u;
            } else {
                int64_t v = 1 + sep(s[static_cast<size_t>(q)], u);
                // A takeover beyond the right edge never shows, so such a column is not stored.
                if (v < w) {
                    ++q;
                    s[static_cast<size_t>(q)] = u;
                    t[static_cast<size_t>(q)] = static_cast<int32_t>(v);
                }
            }
        }
        // Reading from the right lets q step down as each range begins. Since t[0] is 0, q does
        // not run out before the row is done.
        for (int32_t u = w - 1; u >= 0; --u) {
            out[static_cast<size_t>(y * w + u)] = f(u, s[static_cast<size_t>(q)]);
            if (u == t[static_cast<size_t>(q)]) --q;
        }
    }
    return out;
}

}  // namespace

std::vector<int32_t> signed_distance(const Mask& mask, int32_t limit) {
    const size_t n = static_cast<size_t>(mask.width * mask.height);
    std::vector<bool> inside(n), outside(n);
    for (size_t i = 0; i < n; ++i) {
        // A pixel is inside from half coverage upwards, 8 of 16 samples.
        inside[i] = mask.coverage[i] >= 8;
        outside[i] = !inside[i];
    }
    // Pixels beyond the mask's border count as outside.
    int32_t w = mask.width + 2, h = mask.height + 2;
    // The one-pixel frame stays out of the inside set and in the outside set, so even a mask that
    // is filled completely has an outside to measure to.
    std::vector<bool> in_padded(static_cast<size_t>(w * h), false), out_padded(static_cast<size_t>(w * h), true);
    for (int32_t y = 0; y < mask.height; ++y) {
        for (int32_t x = 0; x < mask.width; ++x) {
            size_t i = static_cast<size_t>(y * mask.width + x);
            size_t j = static_cast<size_t>((y + 1) * w + x + 1);
            in_padded[j] = inside[i];
            out_padded[j] = outside[i];
        }
    }
    std::vector<int64_t> to_outside = squared_distance_to(out_padded, w, h);
    std::vector<int64_t> to_inside = squared_distance_to(in_padded, w, h);
    std::vector<int32_t> result(n);
    const int64_t cap2 = int64_t{limit} * limit;
    for (int32_t y = 0; y < mask.height; ++y) {
        for (int32_t x = 0; x < mask.width; ++x) {
            size_t i = static_cast<size_t>(y * mask.width + x);
            size_t j = static_cast<size_t>((y + 1) * w + x + 1);
            int64_t d2 = inside[i] ? to_outside[j] : to_inside[j];
            // Capping before the root bounds the result, also when no pixel is inside and the
            // transform has no real distance to give.
            if (d2 > cap2) d2 = cap2;
            // Half a pixel less: the edge lies between the two pixel centres.
            int32_t d = static_cast<int32_t>(isqrt(d2 * 256)) - 8;
            // Values are in sixteenths of a pixel, positive inside. A pixel next to the edge has
            // d2 = 1 and gets 16 - 8 = 8, half a pixel; with a limit of 10 the largest value is
            // 152.
            result[i] = inside[i] ? d : -d;
        }
    }
    return result;
}
