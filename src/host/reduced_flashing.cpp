// The reduced-flashing mode's state: one limiter for the run, and the few pictures kept for a
// presenter on another thread.
#include "host/reduced_flashing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "display/flash_limiter.h"
#include "host/show_run.h"

namespace {

std::atomic<bool> wanted{false};
bool running = false;  // the limiter is being fed (the show's thread)
bool set_aside = false;
std::unique_ptr<ReducedFlashing> limiter;
const RgbImage* latest = nullptr;

struct Kept {
    static constexpr int kSlots = 4;
    std::mutex mutex;
    bool keep = false;
    RgbImage picture[kSlots];
    uint64_t time[kSlots] = {};
    bool taken[kSlots] = {};  // handed to the presenter (by a swap): the picture is not there
    uint64_t made = 0;        // pictures kept since the limiter started
};
Kept kept;

// The index of the grid instant at machine time `time` (frame_time rounds its instants down by
// less than a nanosecond).
uint64_t grid_index(uint64_t time) {
    return static_cast<uint64_t>(std::llround(static_cast<long double>(time) * kRefreshHz / 1e9L));
}

void restart() {
    limiter = std::make_unique<ReducedFlashing>();
    latest = nullptr;
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.made = 0;
}

}  // namespace

uint64_t reduced_flashing_feed_from(uint64_t target) {
    const uint64_t frame = grid_index(target);
    return frame > uint64_t(kLimiterHistoryFrames) ? frame_time(frame - kLimiterHistoryFrames, kRefreshHz) : 0;
}

void set_reduced_flashing(bool on) { wanted.store(on, std::memory_order_relaxed); }
bool reduced_flashing_on() { return wanted.load(std::memory_order_relaxed); }

void reduced_flashing_restart() {
    running = false;
    latest = nullptr;
}

void reduced_flashing_aside(bool aside) { set_aside = aside; }

void reduced_flashing_instant(uint64_t time, const VgaState& vga) {
    if (set_aside) return;
    const bool on = wanted.load(std::memory_order_relaxed);
    if (on && !running) restart();
    running = on;
    if (!on) {
        latest = nullptr;
        return;
    }
    latest = &reduced_flashing_feed(*limiter, grid_index(time), time, vga);
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (!kept.keep) return;
    const int slot = static_cast<int>(kept.made % Kept::kSlots);
    kept.picture[slot] = *latest;
    kept.time[slot] = time;
    kept.taken[slot] = false;
    ++kept.made;
}

const RgbImage* reduced_flashing_picture() { return latest; }

void keep_reduced_pictures(bool keep) {
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.keep = keep;
}

bool reduced_picture_at(int64_t now_ns, RgbImage& picture, uint64_t& time) {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.made == 0) return false;
    const uint64_t count = std::min<uint64_t>(kept.made, Kept::kSlots);
    int best = static_cast<int>((kept.made - count) % Kept::kSlots);
    for (uint64_t n = kept.made - count; n < kept.made; ++n) {
        const int slot = static_cast<int>(n % Kept::kSlots);
        if (static_cast<int64_t>(kept.time[slot]) <= now_ns) best = slot;
    }
    // The presenter takes the picture by a swap, which spares a copy; a slot it took it never
    // asks for again, its machine time going on.
    if (time != kept.time[best] || picture.rgb.empty()) {
        if (kept.taken[best]) return !picture.rgb.empty();
        std::swap(picture, kept.picture[best]);
        kept.taken[best] = true;
    }
    time = kept.time[best];
    return true;
}
