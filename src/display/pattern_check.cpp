// The pattern rule: Otsu's split of the luminances, the connected regions of each part, the
// largest group of one shape, and the run of harmful pictures.
#include "display/pattern_check.h"

#include <algorithm>

namespace {

constexpr int kSteps = 256;

struct Region {
    int32_t area = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box, inclusive
    uint8_t lighter = 0;
};

int32_t root(std::vector<int32_t>& parent, int32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The step (of kSteps from lo to hi) at and below which a pixel is in the darker part.
int otsu_step(const std::vector<FlashLevel>& levels, uint32_t lo, uint32_t hi) {
    uint64_t histogram[kSteps] = {};
    const uint64_t span = hi - lo;
    for (const FlashLevel& l : levels) ++histogram[(uint64_t(l.luminance - lo) * (kSteps - 1)) / span];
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
    // A pixel is lighter when its step is above the threshold's.
    const int split = otsu_step(levels, lo, hi);
    for (size_t i = 0; i < n; ++i)
        check.lighter[i] = (uint64_t(levels[i].luminance - lo) * (kSteps - 1)) / (hi - lo) > uint64_t(split);

    // Regions of either part, joined across 4-neighbours of the same part.
    std::vector<int32_t>& parent = check.label;
    parent.resize(n);
    for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int32_t>(i);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int32_t i = y * width + x;
            if (x > 0 && check.lighter[i] == check.lighter[i - 1]) {
                const int32_t a = root(parent, i), b = root(parent, i - 1);
                parent[std::max(a, b)] = std::min(a, b);
            }
            if (y > 0 && check.lighter[i] == check.lighter[i - width]) {
                const int32_t a = root(parent, i), b = root(parent, i - width);
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<int32_t> index(n, -1);
    std::vector<Region> regions;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int32_t r = root(parent, y * width + x);
            if (index[r] < 0) {
                index[r] = static_cast<int32_t>(regions.size());
                regions.push_back({0, x, y, x, y, check.lighter[r]});
            }
            Region& g = regions[index[r]];
            ++g.area;
            g.x0 = std::min(g.x0, x);
            g.x1 = std::max(g.x1, x);
            g.y0 = std::min(g.y0, y);
            g.y1 = std::max(g.y1, y);
        }
    }
    const int64_t picture = int64_t(width) * height;
    std::vector<Region> stripes;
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
