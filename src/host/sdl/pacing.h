// Real-time pacing of the machine clock against the wall clock, as a rule without a clock of its own.
#pragma once

#include <cstdint>

// Anything more than this behind the wall clock is a stall: the show pauses instead of racing to catch up.
constexpr int64_t kStallNs = 50'000'000;
// The show thread waits in slices of about this, and only when it is at least half a slice ahead.
constexpr int64_t kSleepSliceNs = 1'000'000;
constexpr int64_t kSleepThresholdNs = kSleepSliceNs / 2;

struct Pacer {
    int64_t origin_ns = 0;  // the wall-clock reading that machine time 0 stands for
    int64_t seen_elapsed_ns = 0;  // wall time since the origin at the last reading
};

// Whether the wall clock must be read at machine time `at`: machine time less than half a slice
// past the last reading cannot be far enough ahead to wait, since the clock only moves forward.
// Skipping those reads decides nothing differently; it saves a clock read on every costed call.
inline bool pace_needs_clock(const Pacer& pacer, uint64_t at) {
    return static_cast<int64_t>(at) - pacer.seen_elapsed_ns >= kSleepThresholdNs;
}

// How far machine time `at` lies ahead of the wall clock reading `wall_ns` (0 when it does
// not). When the wall clock has run more than a stall ahead, the origin moves so that the two
// meet again: the show goes on from where it was, at its normal pace.
inline int64_t pace_ahead_ns(Pacer& pacer, uint64_t at, int64_t wall_ns) {
    const int64_t machine_ns = static_cast<int64_t>(at);
    const int64_t elapsed = wall_ns - pacer.origin_ns;
    if (elapsed - machine_ns > kStallNs) {
        pacer.origin_ns = wall_ns - machine_ns;
        pacer.seen_elapsed_ns = machine_ns;
        return 0;
    }
    pacer.seen_elapsed_ns = elapsed;
    return machine_ns > elapsed ? machine_ns - elapsed : 0;
}
