// The field-mean flash rule: cells cut by the field edges, each field's means from its cells,
// its runs and transitions.
#include "display/flash_means.h"

#include <algorithm>

namespace {

// The field's first pixel at position k of kMeanFieldSteps + 1 along a side: k / steps of the
// room the field leaves, rounded.
int field_start(int k, int pixels, int field) {
    return static_cast<int>((int64_t(k) * (pixels - field) * 2 + kMeanFieldSteps) / (2 * kMeanFieldSteps));
}

// The cell each pixel along a side falls in, when cells are cut at every edge in `edges`.
std::vector<int> cells_along(int pixels, std::vector<int> edges, int& cells) {
    edges.push_back(0);
    edges.push_back(pixels);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int> cell(static_cast<size_t>(pixels));
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        for (int p = edges[e]; p < edges[e + 1]; ++p) cell[static_cast<size_t>(p)] = static_cast<int>(e);
    }
    cells = static_cast<int>(edges.size()) - 1;
    return cell;
}

void layout(MeanFlashAnalyser& a, int width, int height) {
    const int fw = flash_field_size(width), fh = flash_field_size(height);
    std::vector<int> xs, ys;
    for (int k = 0; k <= kMeanFieldSteps; ++k) {
        xs.push_back(field_start(k, width, fw));
        ys.push_back(field_start(k, height, fh));
    }
    std::vector<int> x_edges, y_edges;
    for (int k = 0; k <= kMeanFieldSteps; ++k) {
        x_edges.insert(x_edges.end(), {xs[k], xs[k] + fw});
        y_edges.insert(y_edges.end(), {ys[k], ys[k] + fh});
    }
    a.column_cell = cells_along(width, x_edges, a.cells_across);
    a.row_cell = cells_along(height, y_edges, a.cells_down);
    a.fields.clear();
    for (int j = 0; j <= kMeanFieldSteps; ++j) {
        for (int k = 0; k <= kMeanFieldSteps; ++k) a.fields.push_back({xs[k], ys[j], fw, fh});
    }
    a.fields.push_back({0, 0, width, height});
    for (MeanFlashAnalyser::Field& f : a.fields) {
        f.cell_x0 = a.column_cell[f.x];
        f.cell_x1 = a.column_cell[f.x + f.width - 1] + 1;
        f.cell_y0 = a.row_cell[f.y];
        f.cell_y1 = a.row_cell[f.y + f.height - 1] + 1;
    }
}

// The previous frame's measures on a new grid: each pixel takes the nearest one of the old.
void remap_previous(MeanFlashAnalyser& a, int width, int height) {
    for (int k = 0; k < 2; ++k) {
        if (a.previous[k].empty()) continue;
        std::vector<uint32_t> moved(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const int oy = std::min(a.height - 1, static_cast<int>(int64_t(y) * a.height / height));
            for (int x = 0; x < width; ++x) {
                const int ox = std::min(a.width - 1, static_cast<int>(int64_t(x) * a.width / width));
                moved[static_cast<size_t>(y) * width + x] = a.previous[k][static_cast<size_t>(oy) * a.width + ox];
            }
        }
        a.previous[k] = std::move(moved);
    }
}

// Sums over the cells from (0, 0) to each cell, in place: a field's sum is then four lookups.
void cumulate(std::vector<uint64_t>& s, int across, int down) {
    for (int y = 0; y < down; ++y) {
        uint64_t row = 0;
        for (int x = 0; x < across; ++x) {
            row += s[static_cast<size_t>(y) * across + x];
            s[static_cast<size_t>(y) * across + x] = row + (y > 0 ? s[static_cast<size_t>(y - 1) * across + x] : 0);
        }
    }
}

uint64_t field_sum(const std::vector<uint64_t>& s, int across, const MeanFlashAnalyser::Field& f) {
    auto at = [&](int x, int y) { return x == 0 || y == 0 ? 0 : s[static_cast<size_t>(y - 1) * across + x - 1]; };
    return at(f.cell_x1, f.cell_y1) - at(f.cell_x0, f.cell_y1) - at(f.cell_x1, f.cell_y0) + at(f.cell_x0, f.cell_y0);
}

bool same_way(int64_t a, int64_t b) { return (a <= 0 && b <= 0) || (a >= 0 && b >= 0); }

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// Moves a field's track on by this frame's mean; whether its run makes a transition.
bool track_step(MeanTrack& t, int64_t mean, bool counts, FlashKind kind, uint64_t frame) {
    if (t.mean < 0) {
        t.mean = mean;
        return false;
    }
    const int64_t change = counts ? mean - t.mean : 0;
    const int64_t before = t.run;
    const size_t slot = frame % kFlashWindowFrames;
    if (same_way(t.run, change)) {
        // The ring holds the run's last run_frames changes, the oldest at slot when it is full.
        if (t.run_frames == kFlashWindowFrames) {
            t.run -= t.changes[slot];
        } else {
            ++t.run_frames;
        }
        t.run += change;
    } else {
        t.run = change;
        t.run_frames = 1;
    }
    t.changes[slot] = static_cast<int32_t>(change);
    const int64_t step = kind == kGeneralFlash ? int64_t{kLuminanceStep} : kRedMeanStep;
    const bool dark_enough = kind == kRedFlash || std::min(t.mean, mean) < int64_t{kLuminanceDark};
    t.mean = mean;
    if (same_way(before, t.run) && magnitude(before) >= step) return false;
    return magnitude(t.run) >= step && dark_enough;
}

}  // namespace

MeanFrame flash_means_frame(MeanFlashAnalyser& a, const std::vector<FlashLevel>& levels, int width, int height) {
    if (a.width != width || a.height != height) {
        if (a.fields.empty()) {
            layout(a, width, height);
            for (int k = 0; k < 2; ++k) {
                a.tracks[k].assign(a.fields.size(), MeanTrack{});
                a.counted[k].assign(a.fields.size() * kFlashWindowFrames, 0);
                a.count[k].assign(a.fields.size(), 0);
                a.busy[k].assign(a.fields.size() * kExtendedWindowFrames, 0);
                a.busy_count[k].assign(a.fields.size(), 0);
            }
        } else {
            remap_previous(a, width, height);
            layout(a, width, height);
        }
        a.width = width;
        a.height = height;
    }
    const size_t cells = static_cast<size_t>(a.cells_across) * a.cells_down;
    const bool first = a.previous[0].empty();
    for (int k = 0; k < 2; ++k) {
        a.sums[k].assign(cells, 0);
        a.changed[k].assign(cells, 0);
        if (first) a.previous[k].assign(levels.size(), 0);
    }
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(a.row_cell[y]) * a.cells_across;
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x, cell = row + a.column_cell[x];
            for (int k = 0; k < 2; ++k) {
                const uint32_t v = mean_measure(levels[i], static_cast<FlashKind>(k));
                a.sums[k][cell] += v;
                a.changed[k][cell] += v != a.previous[k][i];
                a.previous[k][i] = v;
            }
        }
    }
    MeanFrame out;
    const size_t slot = a.frames % kFlashWindowFrames, busy_slot = a.frames % kExtendedWindowFrames;
    for (int k = 0; k < 2; ++k) {
        const FlashKind kind = static_cast<FlashKind>(k);
        cumulate(a.sums[k], a.cells_across, a.cells_down);
        cumulate(a.changed[k], a.cells_across, a.cells_down);
        for (size_t f = 0; f < a.fields.size(); ++f) {
            const MeanFlashAnalyser::Field& field = a.fields[f];
            const uint64_t area = static_cast<uint64_t>(field.width) * field.height;
            const uint64_t sum = field_sum(a.sums[k], a.cells_across, field);
            // Red in units of 1 / 2^24, so that its mean keeps the precision of its thresholds.
            const int64_t mean = static_cast<int64_t>((kind == kRedFlash ? sum << 8 : sum) / area);
            const bool counts = !first && 4 * field_sum(a.changed[k], a.cells_across, field) >= area;
            const bool made = track_step(a.tracks[k][f], mean, counts, kind, a.frames);
            uint8_t& was = a.counted[k][f * kFlashWindowFrames + slot];
            uint16_t& count = a.count[k][f];
            count = static_cast<uint16_t>(count - was + made);
            was = made;
            const bool busy = count >= kMeanWarnTransitions && count < kMeanFailTransitions;
            uint8_t& was_busy = a.busy[k][f * kExtendedWindowFrames + busy_slot];
            uint16_t& busy_count = a.busy_count[k][f];
            busy_count = static_cast<uint16_t>(busy_count - was_busy + busy);
            was_busy = busy;
            if (count > out.transitions[k]) {
                out.transitions[k] = count;
                out.field[k] = static_cast<int>(f);
            }
            if (busy && busy_count >= kExtendedFrames && !out.extended[k]) {
                out.extended[k] = true;
                out.extended_field[k] = static_cast<int>(f);
            }
        }
    }
    ++a.frames;
    return out;
}
