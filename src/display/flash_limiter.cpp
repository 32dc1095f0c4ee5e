// The reduced-flashing limiter: the watch on the show's samples, the cross-fade between
// keyframes, the mean correction, the red guard and the pattern dimming.
#include "display/flash_limiter.h"

#include <algorithm>
#include <cstring>

// The loops over every pixel in the widest vectors the processor has, where the loader can
// choose between versions of a function. Not under ThreadSanitizer: the loader runs the chooser
// while it relocates the program, before the sanitizer's runtime is up, and the instrumented
// chooser crashes there. Nor with clang, which (as of clang 14) cannot give a template versions.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define LIMITER_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define LIMITER_WIDE
#endif

namespace {

// Tuned on the show by its own flash check (intro-render --reduce-flashing --flash-report).
constexpr int kSamplesAcross = 80, kSamplesDown = 50;
// A sample's jump: 0.08 in luminance or 16 in red (in units of 1 / 65,536 of linear light).
constexpr uint32_t kJumpLuminance = 65536 * 8 / 100, kJumpRed = 65536 * 16 / 320;
constexpr int kBusyPercent = 25;          // of a field's samples jumping: a busy field
constexpr int kStormPercent = 40;         // of the picture's samples jumping: a stormy frame,
constexpr int kStormEachWayPercent = 10;  // with this many each way
constexpr int kStormFrames = 20;          // stormy frames of the last kLimiterWatchFrames: a storm
constexpr int kReddishPercent = 30;       // of the samples saturated reds: a red picture
// A swing of a field's mean, as the mean correction counts them: 0.08 in luminance, 16 in red;
// from more than kSwingStart of them in a second the correction is wanted, fully from two more.
constexpr int32_t kSwingLuminance = kJumpLuminance, kSwingRed = kJumpRed;
constexpr int kSwingStart = 2;
// The red guard: kGuardSwings slow swings in red of twice the mean correction's size.
constexpr int kGuardSwings = 2;
constexpr int kGuardSwingPercent = 200;
constexpr int kGuardDelay = 16;
constexpr uint64_t kGuardNumerator = 78, kGuardDenominator = 100;  // the ratio it keeps reds below
// A flash of the whole screen: the fields' root mean square distance from their recent means at
// 1.5 flashes' sizes (distances in hundredths).
constexpr int64_t kFlashDistance = 150;
// The mean correction: luminance and red weighed each by its flash's size (0.1 = 6,554 and
// 20 = 4,096 in the units of the sums), linear gains in 1/256 within a quarter and four.
constexpr int64_t kLuminanceWeight = 4096, kRedWeight = 13000;
constexpr int64_t kGainOne = 256, kLeastGain = 64, kMostGain = 1024;
constexpr int kRounds = 1;
// The pattern dimming: a pattern on the samples has kDimStripes stripes of one shape over a
// fifth of the picture (fewer are too hard to tell from texture there); its light parts go below
// 0.23; the tone curve keeps kDimSlope / 256 of the contrast from a floor set for light level
// kDimReference.
constexpr int kDimStripes = 10;
constexpr int kDimCoverPercent = 20;
constexpr uint32_t kDimLight = kLuminanceOne / 100 * 23;
constexpr int kDimSlope = 224;
constexpr int kDimReference = 200;
constexpr int kStrengthOne = 256;

// A pixel's place between the blocks' centres along a side of `pixels`: the block before and
// the weight of the one after, in 1/256 (held beyond the outer centres).
inline void between_centres(int p, int pixels, int& block, int& weight) {
    const int f = std::clamp((2 * p + 1) * kLimiterBlocks * 128 / pixels - 128, 0, (kLimiterBlocks - 1) * 256);
    block = std::min(f / 256, kLimiterBlocks - 2);
    weight = f - block * 256;
}

// Where the samples are: a grid of about kSamplesAcross x kSamplesDown, in blocks.
void place_samples(FlashLimiter& l, int width, int height) {
    l.width = width;
    l.height = height;
    l.step_x = std::max(1, width / kSamplesAcross);
    l.step_y = std::max(1, height / kSamplesDown);
    l.samples_across = width / l.step_x;
    l.samples_down = height / l.step_y;
    l.sample_block.resize(static_cast<size_t>(l.samples_across) * l.samples_down);
    l.sample_offset.resize(l.sample_block.size());
    l.sample_rgb.resize(l.sample_block.size() * 3);
    l.gained_rgb.resize(l.sample_block.size() * 3);
    l.sample_measures.resize(l.sample_block.size() * 5);
    for (int bx = 0, i = 0; bx <= kLimiterBlocks; ++bx) {
        while (i < l.samples_across && i * kLimiterBlocks / l.samples_across < bx) ++i;
        l.column_start[bx] = i;
    }
    std::fill(std::begin(l.block_samples), std::end(l.block_samples), 0);
    for (int j = 0; j < l.samples_down; ++j) {
        for (int i = 0; i < l.samples_across; ++i) {
            const int b =
                (j * kLimiterBlocks / l.samples_down) * kLimiterBlocks + i * kLimiterBlocks / l.samples_across;
            l.sample_block[static_cast<size_t>(j) * l.samples_across + i] = static_cast<uint8_t>(b);
            const int x = i * l.step_x + l.step_x / 2, y = j * l.step_y + l.step_y / 2;
            l.sample_offset[static_cast<size_t>(j) * l.samples_across + i] = static_cast<uint32_t>((y * width + x) * 3);
            ++l.block_samples[b];
        }
    }
    // The samples' places between the blocks' centres, for the gains.
    l.sample_column_block.resize(static_cast<size_t>(l.samples_across));
    l.sample_column_weight.resize(static_cast<size_t>(l.samples_across));
    l.sample_row_block.resize(static_cast<size_t>(l.samples_down));
    l.sample_row_weight.resize(static_cast<size_t>(l.samples_down));
    for (int i = 0; i < l.samples_across; ++i)
        between_centres(i * l.step_x + l.step_x / 2, width, l.sample_column_block[i], l.sample_column_weight[i]);
    for (int j = 0; j < l.samples_down; ++j)
        between_centres(j * l.step_y + l.step_y / 2, height, l.sample_row_block[j], l.sample_row_weight[j]);
    l.pixel_column_block.resize(static_cast<size_t>(width));
    l.pixel_column_weight.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) between_centres(x, width, l.pixel_column_block[x], l.pixel_column_weight[x]);
    for (int w = 0; w < kLimiterWindowCount; ++w) {
        const int x0 = w % kLimiterWindows, y0 = w / kLimiterWindows;
        l.window_samples[w] = 0;
        for (int by = y0; by < y0 + kLimiterFieldBlocks; ++by) {
            for (int bx = x0; bx < x0 + kLimiterFieldBlocks; ++bx)
                l.window_samples[w] += l.block_samples[by * kLimiterBlocks + bx];
        }
    }
}

void start(FlashLimiter& l, const RgbImage& shown, uint64_t frame) {
    l = FlashLimiter{};
    place_samples(l, shown.width, shown.height);
    const size_t n = static_cast<size_t>(l.samples_across) * l.samples_down;
    l.samples.assign(n, 0);
    l.sample_red.assign(n, 0);
    l.sample_levels.assign(n, FlashLevel{});
    l.window_means.assign(static_cast<size_t>(kLimiterRing) * kLimiterWindowCount * 2, 0);
    l.presented.assign(static_cast<size_t>(kLimiterRing) * kLimiterWindowCount, 0);
    l.key[0] = l.key[1] = l.picture = shown;
    l.key_frame = frame;
}

// A picture brought to another grid, each pixel from the nearest of the old.
void regrid(RgbImage& image, int width, int height) {
    RgbImage moved;
    moved.width = width;
    moved.height = height;
    moved.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int oy = static_cast<int>(int64_t(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int ox = static_cast<int>(int64_t(x) * image.width / width);
            std::memcpy(&moved.rgb[(static_cast<size_t>(y) * width + x) * 3],
                        &image.rgb[(static_cast<size_t>(oy) * image.width + ox) * 3], 3);
        }
    }
    image = std::move(moved);
}

const uint8_t* sample_pixel(const FlashLimiter& l, const RgbImage& image, size_t s) {
    return &image.rgb[l.sample_offset[s]];
}

// The components' linear light, as linear_light gives it, at hand for the samples.
struct LinearTable {
    uint32_t light[256];
    LinearTable() {
        for (int c = 0; c < 256; ++c) light[c] = linear_light(static_cast<uint8_t>(c));
    }
};
const LinearTable kLinearTable;

// The luminance and red of `n` samples of 3 bytes each, in units of 1 / 65,536: flash_level's,
// the luminance truncated.
LIMITER_WIDE void measure_samples(const uint8_t* __restrict rgb, size_t n, uint32_t* __restrict luminance,
                                  uint32_t* __restrict red) {
    const uint32_t* light = kLinearTable.light;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t r = light[rgb[3 * k]], g = light[rgb[3 * k + 1]], b = light[rgb[3 * k + 2]];
        luminance[k] = (2126 * r + 7152 * g + 722 * b) / 10'000;
        const uint32_t sum = r + g + b;
        red[k] = sum > 0 && 5 * r >= 4 * sum && r > g + b ? r - g - b : 0;
    }
}

// The samples' values summed by block.
void add_by_block(const FlashLimiter& l, const uint32_t* values, uint64_t* blocks) {
    for (int j = 0; j < l.samples_down; ++j) {
        const uint32_t* row = &values[static_cast<size_t>(j) * l.samples_across];
        uint64_t* block_row = &blocks[l.sample_block[static_cast<size_t>(j) * l.samples_across]];
        for (int bx = 0; bx < kLimiterBlocks; ++bx) {
            uint64_t sum = 0;
            for (int i = l.column_start[bx]; i < l.column_start[bx + 1]; ++i) sum += row[i];
            block_row[bx] += sum;
        }
    }
}

// A picture's samples, 3 bytes each.
void gather_samples(const FlashLimiter& l, const RgbImage& picture, uint8_t* out) {
    const uint8_t* rgb = picture.rgb.data();
    for (size_t k = 0; k < l.sample_offset.size(); ++k) std::memcpy(&out[3 * k], &rgb[l.sample_offset[k]], 3);
}

// A field's sum of a block measure (field w of kLimiterWindows x kLimiterWindows).
uint64_t field_sum(const uint64_t* blocks, int w) {
    const int x0 = w % kLimiterWindows, y0 = w / kLimiterWindows;
    uint64_t sum = 0;
    for (int by = y0; by < y0 + kLimiterFieldBlocks; ++by) {
        for (int bx = x0; bx < x0 + kLimiterFieldBlocks; ++bx) sum += blocks[by * kLimiterBlocks + bx];
    }
    return sum;
}

// The show's field means at frame `t` of the limiter: luminance and red of each field.
int32_t* means_at(FlashLimiter& l, uint64_t t) { return &l.window_means[(t % kLimiterRing) * kLimiterWindowCount * 2]; }

// The show's picture at the samples: the fields' means into the ring, whether some field was
// busy, whether the picture stormed, whether it is a red picture. The samples are kept for the
// next picture.
void watch(FlashLimiter& l, const RgbImage& shown, bool& busy, bool& storm, bool& reddish) {
    const size_t n = l.sample_offset.size();
    uint32_t* luminance = &l.sample_measures[0];
    uint32_t* red = &l.sample_measures[n];
    uint32_t* jumps = &l.sample_measures[2 * n];
    gather_samples(l, shown, l.sample_rgb.data());
    measure_samples(l.sample_rgb.data(), n, luminance, red);
    uint32_t ups = 0, downs = 0, reds = 0;
    for (size_t s = 0; s < n; ++s) {
        const int32_t dl = int32_t(luminance[s]) - int32_t(l.samples[s]),
                      dr = int32_t(red[s]) - int32_t(l.sample_red[s]);
        const bool by_luminance = dl >= int32_t(kJumpLuminance) || -dl >= int32_t(kJumpLuminance);
        const bool jump = by_luminance || dr >= int32_t(kJumpRed) || -dr >= int32_t(kJumpRed);
        jumps[s] = jump;
        ups += jump && (by_luminance ? dl > 0 : dr > 0);
        downs += jump && (by_luminance ? dl < 0 : dr < 0);
        reds += red[s] > 0;
    }
    LimiterBlockSums sums{};
    uint64_t block_jumps[kLimiterBlockCount] = {};
    add_by_block(l, luminance, sums.luminance);
    add_by_block(l, red, sums.red);
    add_by_block(l, jumps, block_jumps);
    std::copy(luminance, luminance + n, l.samples.begin());
    std::copy(red, red + n, l.sample_red.begin());
    int32_t* means = means_at(l, l.frames);
    busy = false;
    for (int w = 0; w < kLimiterWindowCount; ++w) {
        means[2 * w] = static_cast<int32_t>(field_sum(sums.luminance, w) / l.window_samples[w]);
        means[2 * w + 1] = static_cast<int32_t>(field_sum(sums.red, w) / l.window_samples[w]);
        if (100 * field_sum(block_jumps, w) >= uint64_t(kBusyPercent) * l.window_samples[w]) busy = true;
    }
    // The means' sums over the last kLimiterMeanFrames.
    const int32_t* leaving =
        l.frames >= uint64_t(kLimiterMeanFrames) ? means_at(l, l.frames - kLimiterMeanFrames) : nullptr;
    for (int k = 0; k < kLimiterWindowCount * 2; ++k)
        l.mean_sums[k] += means[k] - (leaving != nullptr ? leaving[k] : 0);
    // A storm jumps both ways at once: the picture made anew, not one that brightens or darkens.
    storm = 100 * size_t(ups + downs) >= kStormPercent * n &&
            100 * size_t(std::min(ups, downs)) >= kStormEachWayPercent * n;
    reddish = 100 * size_t(reds) >= kReddishPercent * n;
    if (l.frames == 0) busy = storm = false;
}

// One frame of the fields' swings, without branches, which vectorizes.
LIMITER_WIDE void swing_step(const int32_t* __restrict means, int32_t size, int32_t* __restrict extreme,
                             int32_t* __restrict direction, int32_t* __restrict count) {
    for (int w = 0; w < kLimiterWindowCount; ++w) {
        const int32_t v = means[w], e = extreme[w], d = direction[w];
        const int32_t follow = (e < 0) | ((d > 0) & (v >= e)) | ((d < 0) & (v <= e));
        const int32_t apart = v > e ? v - e : e - v;
        const int32_t swing = (follow ^ 1) & (apart >= size);
        extreme[w] = (follow | swing) != 0 ? v : e;
        direction[w] = swing != 0 ? (v > e ? 1 : -1) : d;
        count[w] += swing;
    }
}

// The most times any field's mean luminance (`which` 0) or red (1) swung by `percent` of the
// swing's size in the frames of the ring: a swing moves that far from the last extreme the other
// way. With `every` above 1, only the frames at every `every`-th grid index count: the swings a
// cross-fade between keyframes keeps. `frame` is the grid index of the limiter's last frame.
int swings(FlashLimiter& l, int which, uint64_t frame, int every, int percent) {
    const uint64_t frames = std::min<uint64_t>(l.frames + 1, kLimiterRing);
    const uint64_t first = l.frames + 1 - frames, first_index = frame + 1 - frames;
    const int32_t size = (which == 0 ? kSwingLuminance : kSwingRed) * percent / 100;
    int32_t extreme[kLimiterWindowCount], direction[kLimiterWindowCount], count[kLimiterWindowCount];
    std::fill(std::begin(extreme), std::end(extreme), -1);
    std::fill(std::begin(direction), std::end(direction), 0);
    std::fill(std::begin(count), std::end(count), 0);
    for (uint64_t j = 0; j < frames; ++j) {
        if ((first_index + j) % every != 0) continue;
        const int32_t* means = means_at(l, first + j);
        int32_t values[kLimiterWindowCount];
        for (int w = 0; w < kLimiterWindowCount; ++w) values[w] = means[2 * w + which];
        swing_step(values, size, extreme, direction, count);
    }
    return *std::max_element(std::begin(count), std::end(count));
}

// A stage's strength at frame t: the most it was wanted in the last kLimiterWatchFrames, less as
// that lies further back, so that it wears off smoothly.
uint16_t strength(const uint16_t* wanted, uint64_t t) {
    int most = 0;
    for (int j = 0; j < kLimiterWatchFrames && uint64_t(j) <= t; ++j) {
        const int w = wanted[(t - j) % kLimiterWatchFrames];
        most = std::max(most, w * (kLimiterWatchFrames - j) / kLimiterWatchFrames);
    }
    return static_cast<uint16_t>(most);
}

// The same, rising over kLimiterRiseFrames: the mean of the last ones.
uint16_t rising(uint16_t* ring, uint64_t t, uint16_t now) {
    ring[t % kLimiterRiseFrames] = now;
    int sum = 0;
    for (int j = 0; j < kLimiterRiseFrames; ++j) sum += ring[j];
    return static_cast<uint16_t>(sum / kLimiterRiseFrames);
}

// How far the show's fields are in this frame from their means over the last
// kLimiterMeanFrames: the sum of the squares, in hundredths of a swing's size.
int64_t distance_from_means(FlashLimiter& l) {
    const uint64_t frames = std::min<uint64_t>(l.frames + 1, kLimiterMeanFrames);
    const int32_t* now = means_at(l, l.frames);
    int64_t total = 0;
    for (int k = 0; k < kLimiterWindowCount * 2; ++k) {
        const int64_t average = l.mean_sums[k] / static_cast<int64_t>(frames);
        const int64_t d = (now[k] - average) * 100 / (k % 2 == 0 ? kSwingLuminance : kSwingRed);
        total += d * d;
    }
    return total;
}

// How the presented picture comes from the show's and the keyframes': the show's own (kind 0),
// the keyframes' cross-fade alone (1, weights in 1/256), or `amount` (of 256) of the way from
// the show's own to it (2, weights in 1/65,536).
struct Fade {
    int kind = 0;
    uint16_t older = 0, newer = 0;
    int own = 0, mixed_older = 0, mixed_newer = 0;
};

// The cross-fade at `phase` (1 .. frames) of `frames`, `amount` of the way.
Fade fade_at(int phase, int frames, int amount) {
    Fade f;
    if (amount == 0) return f;
    if (amount == kStrengthOne) {
        f.kind = 1;
        f.newer = static_cast<uint16_t>(256 * phase / frames);
        f.older = static_cast<uint16_t>(256 - f.newer);
        return f;
    }
    f.kind = 2;
    f.own = (kStrengthOne - amount) * 256;
    f.mixed_older = amount * 256 * (frames - phase) / frames;
    f.mixed_newer = amount * 256 - f.mixed_older;
    return f;
}

// One component of the cross-fade: `s` the show's, `p` the older keyframe's, `q` the newer's.
template <int Kind>
inline uint8_t faded(const Fade& f, uint8_t s, uint8_t p, uint8_t q) {
    if constexpr (Kind == 0) {
        return s;
    } else if constexpr (Kind == 1) {
        // In 16 bits throughout (the sum below 65,536), which vectorizes well.
        const uint16_t v = static_cast<uint16_t>(static_cast<uint16_t>(f.older * p) +
                                                 static_cast<uint16_t>(f.newer * q) + uint16_t{128});
        return static_cast<uint8_t>(v >> 8);
    } else {
        constexpr int kShift = 16, kHalf = 1 << (kShift - 1);
        return static_cast<uint8_t>((f.own * s + f.mixed_older * p + f.mixed_newer * q + kHalf) >> kShift);
    }
}

// The cross-fade at the samples.
template <int Kind>
void fade_samples(FlashLimiter& l, const Fade& f, const RgbImage& shown) {
    const uint8_t* s = shown.rgb.data();
    const uint8_t* p = l.key[0].rgb.data();
    const uint8_t* q = l.key[1].rgb.data();
    for (size_t k = 0; k < l.sample_offset.size(); ++k) {
        const uint32_t at = l.sample_offset[k];
        for (uint32_t c = 0; c < 3; ++c) l.sample_rgb[3 * k + c] = faded<Kind>(f, s[at + c], p[at + c], q[at + c]);
    }
}

// sRGB gains for linear ones (both in 1/256): the gain on a component that scales a mid grey's
// linear light by the linear gain.
struct GainTable {
    uint16_t srgb[kMostGain + 1];
    GainTable() {
        const uint64_t grey = linear_light(128);
        uint32_t s = 0;
        for (int64_t g = 0; g <= kMostGain; ++g) {
            const uint64_t wanted = grey * static_cast<uint64_t>(g) / kGainOne;
            // The least sRGB gain whose linear light reaches the wanted one; above 255, the
            // linear light goes on in proportion.
            for (;; ++s) {
                const uint32_t c = (128 * s + 128) / 256;
                const uint64_t light = c <= 255 ? linear_light(static_cast<uint8_t>(c)) : uint64_t(65536) * c / 255;
                if (light >= wanted) break;
            }
            srgb[g] = static_cast<uint16_t>(s);
        }
    }
};

const GainTable& gain_table() {
    static const GainTable table;
    return table;
}

inline int32_t gain_at(const int32_t* g, int bx, int tx, int by, int ty) {
    const int32_t top = g[by * kLimiterBlocks + bx] * (256 - tx) + g[by * kLimiterBlocks + bx + 1] * tx;
    const int32_t bottom = g[(by + 1) * kLimiterBlocks + bx] * (256 - tx) + g[(by + 1) * kLimiterBlocks + bx + 1] * tx;
    return (top * (256 - ty) + bottom * ty + 32768) >> 16;
}

inline uint8_t gained(uint8_t v, int32_t gain) { return static_cast<uint8_t>(std::min(255, (v * gain + 128) >> 8)); }

// The block sums of a picture's samples (3 bytes each), with sRGB gains per block (nullptr:
// none).
void sum_blocks(FlashLimiter& l, const uint8_t* samples, const int32_t* gains, LimiterBlockSums& s) {
    std::memset(&s, 0, sizeof s);
    if (gains != nullptr) {
        for (int j = 0; j < l.samples_down; ++j) {
            const int by = l.sample_row_block[j], ty = l.sample_row_weight[j];
            for (int i = 0; i < l.samples_across; ++i) {
                const size_t k = static_cast<size_t>(j) * l.samples_across + i;
                const int32_t g = gain_at(gains, l.sample_column_block[i], l.sample_column_weight[i], by, ty);
                for (size_t c = 0; c < 3; ++c) l.gained_rgb[3 * k + c] = gained(samples[3 * k + c], g);
            }
        }
        samples = l.gained_rgb.data();
    }
    const size_t n = l.sample_offset.size();
    uint32_t* luminance = &l.sample_measures[3 * n];
    uint32_t* red = &l.sample_measures[4 * n];
    measure_samples(samples, n, luminance, red);
    add_by_block(l, luminance, s.luminance);
    add_by_block(l, red, s.red);
}

// The presented picture's rows: the cross-fade, and with gains each pixel's components times its
// gain, bilinear between the blocks' centres. The sRGB gains come in 1/256; along each row of
// blocks the gain of every component is laid out once in 1/1024, the rows between blocks'
// centres take theirs in 16 steps, and a component times its gain in 1/128 fits 16 bits up to
// the largest gain, 255/128.
template <int Kind, bool Gains>
LIMITER_WIDE void compose_row(const Fade& f, const uint8_t* __restrict s, const uint8_t* __restrict p,
                              const uint8_t* __restrict q, const uint16_t* __restrict top,
                              const uint16_t* __restrict bottom, uint16_t t, uint8_t* __restrict o, size_t n) {
    const uint16_t u = static_cast<uint16_t>(16 - t);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = faded<Kind>(f, s[i], p[i], q[i]);
        if constexpr (Gains) {
            const uint16_t g = static_cast<uint16_t>(static_cast<uint16_t>(top[i] * u) +
                                                     static_cast<uint16_t>(bottom[i] * t) + uint16_t{64}) >>
                               7;
            // At most 508: as a signed number, whose least is one instruction.
            const int16_t w =
                static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(v * g) + uint16_t{64}) >> 7);
            o[i] = static_cast<uint8_t>(std::min<int16_t>(w, 255));
        } else {
            o[i] = v;
        }
    }
}

template <int Kind, bool Gains>
void compose_rows(FlashLimiter& l, const Fade& f, const RgbImage& shown) {
    const int w = shown.width, h = shown.height;
    const size_t n = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        int by = 0, ty = 0;
        if constexpr (Gains) between_centres(y, h, by, ty);
        const size_t row = static_cast<size_t>(y) * n;
        const uint16_t* top = Gains ? &l.gain_rows[n * by] : nullptr;
        const uint16_t* bottom = Gains ? &l.gain_rows[n * (by + 1)] : nullptr;
        compose_row<Kind, Gains>(f, &shown.rgb[row], &l.key[0].rgb[row], &l.key[1].rgb[row], top, bottom,
                                 static_cast<uint16_t>(ty >> 4), &l.picture.rgb[row], n);
    }
}

void compose(FlashLimiter& l, const Fade& f, const RgbImage& shown, const int32_t* g) {
    if (g == nullptr && f.kind == 0) {
        l.picture = shown;
        return;
    }
    l.picture.width = shown.width;
    l.picture.height = shown.height;
    l.picture.rgb.resize(shown.rgb.size());
    if (g != nullptr) {
        const int w = shown.width;
        const size_t n = static_cast<size_t>(w) * 3;
        l.gain_rows.resize(n * kLimiterBlocks);
        for (int by = 0; by < kLimiterBlocks; ++by) {
            uint16_t* r = &l.gain_rows[n * by];
            for (int x = 0; x < w; ++x) {
                const int bx = l.pixel_column_block[x], tx = l.pixel_column_weight[x];
                const int32_t a = g[by * kLimiterBlocks + bx], b = g[by * kLimiterBlocks + bx + 1];
                const uint16_t v = static_cast<uint16_t>(std::min(2040, (a * (256 - tx) + b * tx + 32) >> 6));
                r[3 * x] = r[3 * x + 1] = r[3 * x + 2] = v;
            }
        }
        switch (f.kind) {
            case 0: return compose_rows<0, true>(l, f, shown);
            case 1: return compose_rows<1, true>(l, f, shown);
            default: return compose_rows<2, true>(l, f, shown);
        }
    }
    if (f.kind == 1) return compose_rows<1, false>(l, f, shown);
    compose_rows<2, false>(l, f, shown);
}

// One number per field for what the mean correction follows: luminance and red, each weighed by
// its flash's size.
int64_t weighed(const LimiterBlockSums& s, int w) {
    return static_cast<int64_t>(field_sum(s.luminance, w)) * kLuminanceWeight +
           static_cast<int64_t>(field_sum(s.red, w)) * kRedWeight;
}

// The field about block b.
int field_about(int b) {
    const int bx = std::clamp(b % kLimiterBlocks - kLimiterFieldBlocks / 2 + 1, 0, kLimiterWindows - 1);
    const int by = std::clamp(b / kLimiterBlocks - kLimiterFieldBlocks / 2 + 1, 0, kLimiterWindows - 1);
    return by * kLimiterWindows + bx;
}

// Brings the field about each block of the presented picture `amount` (of 256) of the way
// toward the median of its presented means since the cross-fade last set in (a new scene is not
// held to the last one), over kLimiterMeanFrames at most: a gain on all components, found on the
// samples and refined kRounds times against what it gives: each block's sRGB gain.
// The presented fields of frame t of the limiter, as the correction weighs them.
int64_t* presented_at(FlashLimiter& l, uint64_t t) { return &l.presented[(t % kLimiterRing) * kLimiterWindowCount]; }

void correct_means(FlashLimiter& l, uint16_t amount, int32_t* srgb) {
    const uint64_t t = l.frames;
    const int frames = static_cast<int>(std::min<uint64_t>(t - l.engaged_at + 1, kLimiterMeanFrames));
    // Each field's presented values sorted: from the last frame's by one in and one out, or
    // afresh.
    l.sorted_presented.resize(static_cast<size_t>(kLimiterWindowCount) * kLimiterMeanFrames);
    const bool follows = l.sorted_frame + 1 == t && l.sorted_engaged == l.engaged_at;
    int64_t target[kLimiterWindowCount], here[kLimiterWindowCount];
    for (int w = 0; w < kLimiterWindowCount; ++w) {
        int64_t* sorted = &l.sorted_presented[static_cast<size_t>(w) * kLimiterMeanFrames];
        here[w] = presented_at(l, t)[w];
        if (!follows) {
            for (int j = 0; j < frames; ++j) sorted[j] = presented_at(l, t - j)[w];
            std::sort(sorted, sorted + frames);
        } else {
            int count = l.sorted_count;
            if (count == frames) {
                int64_t* out = std::lower_bound(sorted, sorted + count, presented_at(l, t - frames)[w]);
                std::copy(out + 1, sorted + count, out);
                --count;
            }
            int64_t* in = std::upper_bound(sorted, sorted + count, here[w]);
            std::copy_backward(in, sorted + count, sorted + count + 1);
            *in = here[w];
        }
        target[w] = here[w] + (sorted[frames / 2] - here[w]) * amount / kStrengthOne;
    }
    l.sorted_frame = t;
    l.sorted_engaged = l.engaged_at;
    l.sorted_count = frames;
    int64_t linear[kLimiterBlockCount];
    for (int b = 0; b < kLimiterBlockCount; ++b) {
        const int w = field_about(b);
        linear[b] = here[w] > 0 ? std::clamp(target[w] * kGainOne / here[w], kLeastGain, kMostGain) : kGainOne;
    }
    const GainTable& table = gain_table();
    for (int round = 0;; ++round) {
        // Each block's gain with its neighbours', so that the gains change gently across the
        // screen.
        for (int b = 0; b < kLimiterBlockCount; ++b) {
            const int bx = b % kLimiterBlocks, by = b / kLimiterBlocks;
            int64_t sum = 0, n = 0;
            for (int y = std::max(0, by - 1); y <= std::min(kLimiterBlocks - 1, by + 1); ++y) {
                for (int x = std::max(0, bx - 1); x <= std::min(kLimiterBlocks - 1, bx + 1); ++x) {
                    sum += linear[y * kLimiterBlocks + x];
                    ++n;
                }
            }
            srgb[b] = table.srgb[sum / n];
        }
        if (round == kRounds) break;
        LimiterBlockSums got;
        sum_blocks(l, l.sample_rgb.data(), srgb, got);
        for (int b = 0; b < kLimiterBlockCount; ++b) {
            const int w = field_about(b);
            const int64_t have = weighed(got, w);
            if (have > 0) linear[b] = std::clamp(linear[b] * target[w] / have, kLeastGain, kMostGain);
        }
    }
}

// The 8-bit sRGB level whose linear light is `luminance` (units of 1 / kLuminanceOne).
int srgb_level(uint32_t luminance) {
    int c = 0;
    while (c < 255 && uint64_t(linear_light(static_cast<uint8_t>(c + 1))) * 10'000 <= luminance) ++c;
    return c;
}

// How far the light levels of a regular pattern in the presented picture must come down (of
// 256) for its light parts' mean to be kDimLight; 0 without one.
uint16_t pattern_dimming(FlashLimiter& l) {
    for (int j = 0; j < l.samples_down; ++j) {
        for (int i = 0; i < l.samples_across; ++i) {
            const size_t k = static_cast<size_t>(j) * l.samples_across + i;
            const uint8_t* p = sample_pixel(l, l.picture, k);
            l.sample_levels[k] = flash_level(p[0], p[1], p[2]);
        }
    }
    const PatternFinding found = find_pattern(l.pattern, l.sample_levels, l.samples_across, l.samples_down);
    const bool pattern =
        found.stripes >= kDimStripes &&
        100 * int64_t(found.width) * found.height >= kDimCoverPercent * int64_t(l.samples_across) * l.samples_down;
    if (!pattern || found.light <= kDimLight) return 0;
    const int from = srgb_level(found.light), to = srgb_level(kDimLight);
    return static_cast<uint16_t>(std::clamp(256 - to * 256 / std::max(1, from), 0, 255));
}

// The pattern dimming's tone curve, which takes a light level down by `down` (of 256): a scale
// while it keeps kDimSlope / 256 of the contrast, then that scale from a floor that does it for
// the light level kDimReference.
// In 16 bits: a level at or below the floor goes to 0 (the slope is above 128 then), and
// 255 * 256 + 128 fits.
LIMITER_WIDE void dim_levels(uint8_t* __restrict p, size_t n, uint16_t floor, uint16_t slope) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t above = p[i] > floor ? static_cast<uint16_t>(p[i] - floor) : uint16_t{0};
        p[i] = static_cast<uint8_t>(static_cast<uint16_t>(above * slope + uint16_t{128}) >> 8);
    }
}

void dim_picture(RgbImage& picture, int down) {
    const int keep = 256 - down;
    int slope = keep, floor = 0;
    if (keep < kDimSlope) {
        slope = kDimSlope;
        floor = kDimReference - kDimReference * keep / kDimSlope;
    }
    dim_levels(picture.rgb.data(), picture.rgb.size(), static_cast<uint16_t>(floor), static_cast<uint16_t>(slope));
}

}  // namespace

void guard_red(uint8_t* rgb, int bits, uint16_t amount) {
    const int top = (1 << bits) - 1;
    auto light = [bits](int v) {
        return uint64_t(linear_light(static_cast<uint8_t>(bits == 8 ? v : expand_component(static_cast<uint8_t>(v)))));
    };
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    auto saturated = [&](int add) {
        const uint64_t lr = light(r), rest = light(std::min(top, g + add)) + light(std::min(top, b + add));
        return lr * kGuardDenominator >= (lr + rest) * kGuardNumerator;
    };
    if (r == 0 || !saturated(0)) return;
    // The least addition that ends the saturation (or the most there is): saturated(add) holds
    // up to some point and no further.
    int add = 1, most = top;
    while (add < most) {
        const int mid = (add + most) / 2;
        if (saturated(mid)) {
            add = mid + 1;
        } else {
            most = mid;
        }
    }
    const int d = (add * amount + kStrengthOne - 1) / kStrengthOne;
    rgb[1] = static_cast<uint8_t>(std::min(top, g + d));
    rgb[2] = static_cast<uint8_t>(std::min(top, b + d));
}

uint16_t flash_watch(FlashLimiter& l, uint64_t frame, const RgbImage& shown) {
    if (l.samples.empty()) start(l, shown, frame);
    if (l.width != shown.width || l.height != shown.height) {
        // Another grid: the watch goes on where the samples keep their places on the screen,
        // and the keyframes are brought over.
        const int across = l.samples_across, down = l.samples_down;
        place_samples(l, shown.width, shown.height);
        if (l.samples_across != across || l.samples_down != down) {
            start(l, shown, frame);
        } else {
            for (RgbImage& key : l.key) regrid(key, shown.width, shown.height);
            l.candidate_distance = -1;
            l.picture = shown;
        }
    }
    const uint64_t t = l.frames;
    bool busy = false, storm = false, reddish = false;
    watch(l, shown, busy, storm, reddish);
    const size_t slot = t % kLimiterWatchFrames;
    l.busy_frames += int(busy) - l.busy[slot];
    l.storm_frames += int(storm) - l.storm[slot];
    l.busy[slot] = busy;
    l.storm[slot] = storm;

    // The cross-fade is wanted from a busy frame, the mean correction from swings of the fields'
    // means, the red guard from slow swings in red in a red picture that does not storm.
    l.fade_wanted[slot] = l.busy_frames > 0 ? kStrengthOne : 0;
    // Counted at even grid indices.
    if (frame % 2 == 0 || t == 0) {
        const int most = std::max(swings(l, 0, frame, 1, 100), swings(l, 1, frame, 1, 100));
        l.mean_wanted[slot] =
            static_cast<uint16_t>(std::clamp((most - kSwingStart) * kStrengthOne / 2, 0, kStrengthOne));
    } else {
        l.mean_wanted[slot] = l.mean_wanted[(t - 1) % kLimiterWatchFrames];
    }
    // The slow swings change only when a frame at a multiple of kFadeFrames comes into the ring
    // or leaves it.
    if (frame % kFadeFrames == 0 || (frame + kFadeFrames * kLimiterRing - kLimiterRing) % kFadeFrames == 0 || t == 0)
        l.slow_red_swings = swings(l, 1, frame, kFadeFrames, kGuardSwingPercent);
    const bool slow_red = l.slow_red_swings >= kGuardSwings;
    // The red guard once its reason (slow swings in red in a picture red at times, without a
    // storm) held in kGuardDelay frames of the last kLimiterWatchFrames: a scene that storms soon
    // after it starts (the fire) never wants it.
    l.reddish_frames += int(reddish) - l.reddish[slot];
    l.reddish[slot] = reddish;
    const uint8_t reason = l.reddish_frames > 0 && slow_red && l.storm_frames < kStormFrames / 2;
    l.guard_reasons += int(reason) - l.guard_reason[slot];
    l.guard_reason[slot] = reason;
    l.red_wanted[t % kLimiterGuardFrames] = l.guard_reasons >= kGuardDelay ? kStrengthOne : 0;

    l.fade = strength(l.fade_wanted, t);
    l.correction = rising(l.mean_strength, t, strength(l.mean_wanted, t));
    // The red guard holds for kLimiterGuardFrames, so that the reds it turns pale do not come
    // back in between; it sets in at once, which takes them away in one change.
    int held = 0;
    for (int j = 0; j < kLimiterGuardFrames && uint64_t(j) <= t; ++j)
        held = std::max<int>(held, l.red_wanted[(t - j) % kLimiterGuardFrames]);
    l.red_guard = static_cast<uint16_t>(held);
    return l.red_guard;
}

const RgbImage& flash_present(FlashLimiter& l, uint64_t frame, const RgbImage& shown) {
    const uint64_t t = l.frames;
    const uint16_t fade = l.fade;

    // The cross-fade's keyframes: the show's pictures at every kFadeFrames-th grid index, or in a
    // storm the picture since the last keyframe that comes closest to the fields' recent means.
    // Set in on a flash of the whole screen, it holds what was presented before for
    // kLimiterOnsetFrames, then goes on from such a closest picture.
    const int64_t distance = distance_from_means(l);
    if (fade > 0 && l.last_fade == 0) {
        l.hold = distance >= kFlashDistance * kFlashDistance * kLimiterWindowCount * 2;
        l.key[0] = l.key[1] = l.hold ? l.picture : shown;
        l.key_frame = frame;
        l.engaged_at = t;
        l.candidate_distance = -1;
    }
    l.last_fade = fade;
    const uint64_t since = t - l.engaged_at;
    const bool stormy = l.storm_frames >= kStormFrames;
    const bool holding = fade > 0 && l.hold && since < kLimiterOnsetFrames;
    const bool ending_hold =
        fade > 0 && l.hold && since + kFadeFrames >= kLimiterOnsetFrames && since < kLimiterOnsetFrames + kFadeFrames;
    if ((stormy || ending_hold) && (l.candidate_distance < 0 || distance < l.candidate_distance)) {
        l.candidate = shown;
        l.candidate_distance = distance;
    }
    if (frame % kFadeFrames == 0 && frame != l.key_frame && !holding) {
        std::swap(l.key[0], l.key[1]);
        l.key[1] = l.candidate_distance >= 0 ? l.candidate : shown;
        l.candidate_distance = -1;
        l.key_frame = frame;
    }
    const int phase =
        holding ? kFadeFrames : static_cast<int>(std::min<uint64_t>(frame - l.key_frame + 1, kFadeFrames));
    const Fade f = fade_at(phase, kFadeFrames, fade);

    // The presented means (the cross-fade's at the samples) and their correction, which after a
    // hold rises over kLimiterOnsetFrames, so that the scene comes in through the cross-fade's
    // one steady change.
    switch (f.kind) {
        case 0: gather_samples(l, shown, l.sample_rgb.data()); break;
        case 1: fade_samples<1>(l, f, shown); break;
        default: fade_samples<2>(l, f, shown); break;
    }
    LimiterBlockSums sums;
    sum_blocks(l, l.sample_rgb.data(), nullptr, sums);
    for (int w = 0; w < kLimiterWindowCount; ++w) presented_at(l, t)[w] = weighed(sums, w);
    const uint16_t correction = static_cast<uint16_t>(
        l.hold ? l.correction * std::min<uint64_t>(since, kLimiterOnsetFrames) / kLimiterOnsetFrames : l.correction);
    int32_t gains[kLimiterBlockCount];
    if (correction > 0) correct_means(l, correction, gains);
    compose(l, f, shown, correction > 0 ? gains : nullptr);

    // A regular pattern in what is presented: dimmed while it lasts. It is looked for at every
    // fourth grid index (a pattern counts only after half a second).
    l.dim_wanted[t % kLimiterWatchFrames] =
        frame % 4 == 0 || t == 0 ? pattern_dimming(l) : l.dim_wanted[(t - 1) % kLimiterWatchFrames];
    l.dim = rising(l.dim_strength, t, strength(l.dim_wanted, t));
    if (l.dim > 0) dim_picture(l.picture, l.dim);
    ++l.frames;
    return l.picture;
}

const RgbImage& flash_limit(FlashLimiter& l, uint64_t frame, const RgbImage& shown) {
    const uint16_t guard = flash_watch(l, frame, shown);
    if (guard == 0) return flash_present(l, frame, shown);
    l.guarded = shown;
    for (size_t i = 0; i < l.guarded.rgb.size(); i += 3) guard_red(&l.guarded.rgb[i], 8, guard);
    return flash_present(l, frame, l.guarded);
}

const RgbImage& reduced_flashing_feed(ReducedFlashing& mode, uint64_t frame, uint64_t time, const VgaState& vga) {
    const bool cursor = cursor_phase_on(time);
    // While the red guard holds, the show's own picture is watched at the samples alone, and
    // drawn whole only when the guard lets go.
    FlashLimiter& l = mode.limiter;
    const PictureSize size = native_size(vga);
    const bool in_part = l.red_guard > 0 && l.width == size.width && l.height == size.height;
    if (in_part) {
        render_native_at(vga, mode.native, cursor, l.sample_offset.data(), l.sample_offset.size());
    } else {
        render_native(vga, mode.native, cursor);
    }
    const uint16_t guard = flash_watch(l, frame, mode.native);
    if (guard == 0) {
        if (in_part) render_native(vga, mode.native, cursor);
        return flash_present(l, frame, mode.native);
    }
    // The red guard on the colour registers, and the picture drawn again with them.
    mode.guarded_vga = vga;
    for (int i = 0; i < 256; ++i) guard_red(&mode.guarded_vga.dac[3 * i], 6, guard);
    render_native(mode.guarded_vga, mode.guarded, cursor);
    return flash_present(l, frame, mode.guarded);
}
