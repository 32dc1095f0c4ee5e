// The reduced-flashing limiter: a running mean where flicker builds up, and the guard.
#include "display/flash_limiter.h"

#include <algorithm>

namespace {

// Tuned on the show by its own flash report: the least mean change that passes in every scene.
constexpr int kActivityShift = 4;         // decay of 1/16 a frame
constexpr int kQuietActivity = 16 * 256;  // at or below: the pixel passes unchanged
constexpr int kLeastWeight = 24;          // the running mean's smallest weight, in 1/256
// A pixel the guard held back counts as this much activity more, so that the running mean
// takes over there at once instead of the guard holding the same place again.
constexpr int kHeldActivity = 32 * 256;

template <class T>
void remap_nearest(std::vector<T>& values, int per_pixel, int width, int height, int old_width, int old_height) {
    std::vector<T> moved(static_cast<size_t>(width) * height * per_pixel);
    for (int y = 0; y < height; ++y) {
        const int oy = std::min(old_height - 1, static_cast<int>(int64_t(y) * old_height / height));
        for (int x = 0; x < width; ++x) {
            const int ox = std::min(old_width - 1, static_cast<int>(int64_t(x) * old_width / width));
            for (int c = 0; c < per_pixel; ++c)
                moved[(static_cast<size_t>(y) * width + x) * per_pixel + c] =
                    values[(static_cast<size_t>(oy) * old_width + ox) * per_pixel + c];
        }
    }
    values = std::move(moved);
}

void prepare(FlashLimiter& l, const RgbImage& shown) {
    if (l.width == shown.width && l.height == shown.height) return;
    if (l.width == 0) {
        l.activity.assign(static_cast<size_t>(shown.width) * shown.height, 0);
        l.mean.resize(shown.rgb.size());
        for (size_t i = 0; i < shown.rgb.size(); ++i) l.mean[i] = static_cast<uint16_t>(shown.rgb[i] << 8);
    } else {
        remap_nearest(l.activity, 1, shown.width, shown.height, l.width, l.height);
        remap_nearest(l.mean, 3, shown.width, shown.height, l.width, l.height);
        remap_nearest(l.picture.rgb, 3, shown.width, shown.height, l.width, l.height);
    }
    l.width = shown.width;
    l.height = shown.height;
    l.picture.width = l.candidate.width = shown.width;
    l.picture.height = l.candidate.height = shown.height;
    l.picture.rgb.resize(shown.rgb.size());
    l.candidate.rgb.resize(shown.rgb.size());
}

// The weight of the new picture in the running mean, in 1/256, for a pixel's activity.
int weight_for(int activity) {
    if (activity <= kQuietActivity) return 256;
    return std::max(kLeastWeight, 256 * kQuietActivity / activity);
}

// The pixel's colour a fraction t / 16 of the way from `from` to `to`.
void between(const uint8_t* from, const uint8_t* to, int t, uint8_t* out) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(from[c] + (int(to[c]) - int(from[c])) * t / 16);
}

// Whether presenting `colour` at pixel i makes a transition of either kind.
bool makes_transition(const FlashAnalyser& a, size_t i, const uint8_t* colour) {
    const FlashLevel level = flash_level(colour[0], colour[1], colour[2]);
    for (int k = 0; k < 2; ++k) {
        FlashTrack t = a.tracks[k][i];
        if (flash_track_step(t, level, static_cast<FlashKind>(k)) != 0) return true;
    }
    return false;
}

// Marks the pixels of every field whose count would go above the limit; true when there are any.
bool mark_failing_fields(FlashLimiter& l) {
    FlashAnalyser& a = l.output;
    const int w = l.width, h = l.height, stride = w + 1;
    l.held.assign(static_cast<size_t>(stride) * (h + 1), 0);
    bool any = false;
    for (int y = 0; y < a.fields_down; ++y) {
        for (int x = 0; x < a.fields_across; ++x) {
            const size_t f = static_cast<size_t>(y) * a.fields_across + x;
            bool fails = false;
            for (int k = 0; k < 2; ++k) {
                const int added = flash_added_transitions(a, static_cast<FlashKind>(k), f);
                if (added > 0 && a.field_count[k][f] + added > kLimiterTransitions) fails = true;
            }
            if (!fails) continue;
            any = true;
            const size_t top = static_cast<size_t>(y) * stride,
                         bottom = static_cast<size_t>(y + a.field_height) * stride;
            ++l.held[top + x];
            --l.held[top + x + a.field_width];
            --l.held[bottom + x];
            ++l.held[bottom + x + a.field_width];
        }
    }
    if (!any) return false;
    // Sums of the corners: per pixel, the number of failing fields over it.
    for (int y = 0; y <= h; ++y) {
        for (int x = 1; x <= w; ++x)
            l.held[static_cast<size_t>(y) * stride + x] += l.held[static_cast<size_t>(y) * stride + x - 1];
    }
    for (int y = 1; y <= h; ++y) {
        for (int x = 0; x <= w; ++x)
            l.held[static_cast<size_t>(y) * stride + x] += l.held[static_cast<size_t>(y - 1) * stride + x];
    }
    return true;
}

}  // namespace

const RgbImage& flash_limit(FlashLimiter& l, const RgbImage& shown) {
    const bool first = l.width == 0;
    prepare(l, shown);
    const size_t n = static_cast<size_t>(l.width) * l.height;

    // Where the show's own pictures flicker.
    FlashAnalyser& in = l.input;
    flash_begin_frame(in, shown.width, shown.height);
    flash_levels(in, shown);
    flash_pixel_marks(in);
    for (size_t i = 0; i < n; ++i) {
        const bool moved = in.marks[kGeneralFlash][i] != 0 || in.marks[kRedFlash][i] != 0;
        l.activity[i] = static_cast<uint16_t>(
            std::min(65535, l.activity[i] - (l.activity[i] >> kActivityShift) + (moved ? 256 : 0)));
    }

    // The running mean, only where the activity calls for it.
    for (size_t i = 0; i < n; ++i) {
        const int weight = first ? 256 : weight_for(l.activity[i]);
        for (int c = 0; c < 3; ++c) {
            uint16_t& m = l.mean[3 * i + c];
            const int target = shown.rgb[3 * i + c] << 8;
            m = weight == 256 ? static_cast<uint16_t>(target) : static_cast<uint16_t>(m + (target - m) * weight / 256);
            l.candidate.rgb[3 * i + c] = static_cast<uint8_t>((m + 128) >> 8);
        }
    }

    // The guard.
    FlashAnalyser& out = l.output;
    flash_begin_frame(out, l.width, l.height);
    flash_levels(out, l.candidate);
    flash_pixel_marks(out);
    flash_field_moves(out);
    if (!first && mark_failing_fields(l)) {
        const int stride = l.width + 1;
        for (int y = 0; y < l.height; ++y) {
            for (int x = 0; x < l.width; ++x) {
                const size_t i = static_cast<size_t>(y) * l.width + x;
                if (l.held[static_cast<size_t>(y) * stride + x] == 0) continue;
                if (out.marks[kGeneralFlash][i] == 0 && out.marks[kRedFlash][i] == 0) continue;
                uint8_t* pixel = &l.candidate.rgb[3 * i];
                const uint8_t* before = &l.picture.rgb[3 * i];
                uint8_t target[3] = {pixel[0], pixel[1], pixel[2]};
                int t = 8;
                for (; t > 0; t /= 2) {
                    between(before, target, t, pixel);
                    if (!makes_transition(out, i, pixel)) break;
                }
                if (t == 0) std::copy(before, before + 3, pixel);
                for (int c = 0; c < 3; ++c) l.mean[3 * i + c] = static_cast<uint16_t>(pixel[c] << 8);
                l.activity[i] = static_cast<uint16_t>(std::min(65535, l.activity[i] + kHeldActivity));
                flash_set_level(out, i, flash_level(pixel[0], pixel[1], pixel[2]));
            }
        }
        flash_field_moves(out);
    }
    flash_commit_frame(out);
    flash_commit_frame(in);
    std::swap(l.picture.rgb, l.candidate.rgb);
    return l.picture;
}

const RgbImage& reduced_flashing_feed(ReducedFlashing& mode, uint64_t time, const VgaState& vga) {
    render_native(vga, mode.native, cursor_phase_on(time));
    return flash_limit(mode.limiter, mode.native);
}
