// The pattern rule: Otsu's split of the luminances, the connected regions of each part, the
// largest group of one shape, and the run of harmful pictures.
#include "display/pattern_check.h"

#include <algorithm>

namespace {

constexpr int kSteps = 256;

using Region = PatternRegion;

int32_t root(std::vector<int32_t>& parent, int32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// A luminance's step: (v - lo) * (kSteps - 1) / (hi - lo), rounded down. The quotient in
// floating point is within one of it, and set right by products alone.
inline int step_of(uint32_t v, uint32_t lo, uint64_t span, double scale) {
    const uint64_t x = uint64_t(v - lo) * (kSteps - 1);
    int64_t s = static_cast<int64_t>(static_cast<double>(x) * scale);
    if (uint64_t(s) * span > x) --s;
    if (uint64_t(s + 1) * span <= x) ++s;
    return static_cast<int>(s);
}

// The step (of kSteps from lo to hi) at and below which a pixel is in the darker part.
int otsu_step(const std::vector<FlashLevel>& levels, uint32_t lo, uint32_t hi) {
    uint64_t histogram[kSteps] = {};
    const uint64_t span = hi - lo;
    const double scale = 1.0 / static_cast<double>(span);
    for (const FlashLevel& l : levels) ++histogram[step_of(l.luminance, lo, span, scale)];
    double total = 0, weighted = 0;
    for (int s = 0; s < kSteps; ++s) {
        total += static_cast<double>(histogram[s]);
        weighted += static_cast<double>(histogram[s]) * s;
    }
    double below = 0, below_weighted = 0, best = -1;
    int best_step = 0;
    for (int s = 0; s < kSteps - 1; ++s) {
        below += static_cast<double>(histogram[s]);
        below_weighted += static_cast<double>(histogram[s]) * s;
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double mean_below = below_weighted / below, mean_above = (weighted - below_weighted) / above;
        const double between = below * above * (mean_below - mean_above) * (mean_below - mean_above);
        if (between > best) {
            best = between;
            best_step = s;
        }
    }
    return best_step;
}

bool within(int64_t a, int64_t b, int percent) { return 100 * (a > b ? a - b : b - a) <= percent * std::max(a, b); }

bool one_shape(const Region& a, const Region& b) {
    return a.lighter == b.lighter && within(a.x1 - a.x0 + 1, b.x1 - b.x0 + 1, kPatternSizeSlackPercent) &&
           within(a.y1 - a.y0 + 1, b.y1 - b.y0 + 1, kPatternSizeSlackPercent) &&
           within(a.area, b.area, kPatternAreaSlackPercent);
}

}  // namespace

PatternFinding find_pattern(PatternCheck& check, const std::vector<FlashLevel>& levels, int width, int height) {
    PatternFinding finding;
    if (levels.empty()) return finding;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const FlashLevel& l : levels) {
        lo = std::min(lo, l.luminance);
        hi = std::max(hi, l.luminance);
    }
    if (hi == lo) return finding;
    const size_t n = levels.size();
    check.lighter.resize(n);
    // A pixel is lighter when its step is above the threshold's: at least split + 1.
    const int split = otsu_step(levels, lo, hi);
    const uint64_t least = uint64_t(split + 1) * (hi - lo);
    for (size_t i = 0; i < n; ++i) check.lighter[i] = uint64_t(levels[i].luminance - lo) * (kSteps - 1) >= least;

    // Regions of either part, joined across 4-neighbours of the same part, by runs along the
    // rows: a run is one region, and joins each run above it that it touches. A region's root is
    // its first pixel, so the regions come in the order of their first pixels.
    const uint8_t* lighter = check.lighter.data();
    std::vector<int32_t>& parent = check.label;
    parent.resize(n);
    for (int y = 0; y < height; ++y) {
        const int32_t row = y * width;
        for (int x = 0; x < width;) {
            const int start = x;
            const uint8_t part = lighter[row + x];
            while (x < width && lighter[row + x] == part) parent[row + x++] = row + start;
            if (y == 0) continue;
            for (int k = start; k < x; ++k) {
                const int32_t above = row - width + k;
                if (lighter[above] != part || (k > start && lighter[above - 1] == part)) continue;
                const int32_t a = root(parent, row + start), b = root(parent, above);
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<int32_t>& index = check.index;
    index.assign(n, -1);
    std::vector<Region>& regions = check.regions;
    regions.clear();
    for (int y = 0; y < height; ++y) {
        const int32_t row = y * width;
        for (int x = 0; x < width;) {
            const int start = x;
            const uint8_t part = lighter[row + x];
            while (x < width && lighter[row + x] == part) ++x;
            const int32_t r = root(parent, row + start);
            if (index[r] < 0) {
                index[r] = static_cast<int32_t>(regions.size());
                regions.push_back({0, start, y, start, y, lighter[r]});
            }
            Region& g = regions[index[r]];
            g.area += x - start;
            g.x0 = std::min(g.x0, start);
            g.x1 = std::max(g.x1, x - 1);
            g.y0 = std::min(g.y0, y);
            g.y1 = std::max(g.y1, y);
        }
    }
    const int64_t picture = int64_t(width) * height;
    std::vector<Region>& stripes = check.stripes;
    stripes.clear();
    for (const Region& g : regions) {
        if (1000 * int64_t(g.area) >= kPatternLeastAreaPerMille * picture) stripes.push_back(g);
    }

    // The largest group: a stripe and those of its shape.
    size_t best = 0, best_size = 0;
    for (size_t i = 0; i < stripes.size(); ++i) {
        size_t size = 0;
        for (const Region& other : stripes) size += one_shape(stripes[i], other);
        if (size > best_size) {
            best_size = size;
            best = i;
        }
    }
    if (best_size == 0) return finding;
    Region box = stripes[best];
    for (const Region& other : stripes) {
        if (!one_shape(stripes[best], other)) continue;
        box.x0 = std::min(box.x0, other.x0);
        box.y0 = std::min(box.y0, other.y0);
        box.x1 = std::max(box.x1, other.x1);
        box.y1 = std::max(box.y1, other.y1);
    }
    finding.stripes = static_cast<int>(best_size);
    finding.x = box.x0;
    finding.y = box.y0;
    finding.width = box.x1 - box.x0 + 1;
    finding.height = box.y1 - box.y0 + 1;
    uint64_t light_sum = 0, light_count = 0;
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (!check.lighter[i]) continue;
            light_sum += levels[i].luminance;
            ++light_count;
        }
    }
    finding.light = light_count == 0 ? 0 : static_cast<uint32_t>(light_sum / light_count);
    finding.harmful = finding.stripes >= kPatternStripes &&
                      100 * int64_t(finding.width) * finding.height >= kPatternCoverPercent * picture &&
                      finding.light >= kPatternLight;
    return finding;
}

bool pattern_frame(PatternCheck& check, const std::vector<FlashLevel>& levels, int width, int height,
                   PatternFinding& finding) {
    finding = find_pattern(check, levels, width, height);
    check.run = finding.harmful ? check.run + 1 : 0;
    return check.run >= kPatternFrames;
}
