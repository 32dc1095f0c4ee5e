// Real-time pacing of the machine clock against the wall clock, and the music kept on the same clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"
#include "music/music.h"

// Anything more than this behind the wall clock is a stall: the show pauses instead of racing to catch up.
constexpr int64_t kStallNs = 50'000'000;
// A wait shorter than this is not worth a sleep: the show goes on and waits a little later, for longer.
constexpr int64_t kSleepThresholdNs = 500'000;
// This many operations in a row, each one tick-clock access after the one before, are a loop that
// polls the clock: nothing it does shows before the reading changes, at the next BIOS tick.
constexpr int kPollRun = 8;

struct Pacer {
    int64_t origin_ns = 0;        // the wall-clock reading that machine time 0 stands for
    int64_t seen_elapsed_ns = 0;  // wall time since the origin known to have passed: a reading, or a wait's end
    uint64_t last_at = 0;         // the previous operation's machine time
    int poll_run = 0;             // operations in a row one clock access apart
};

// Counts the operation landing at `at` into the polling run. Call once per operation.
inline void pace_step(Pacer& pacer, uint64_t at) {
    pacer.poll_run = at == pacer.last_at + kTickClockAccessNs ? pacer.poll_run + 1 : 0;
    pacer.last_at = at;
}

inline bool pace_polling(const Pacer& pacer) { return pacer.poll_run >= kPollRun; }

// Whether the wall clock must be read at machine time `at`: machine time less than the
// shortest wait (`threshold_ns`) past what is known to have passed cannot be far enough ahead
// to wait, since the clock only moves forward. Skipping those reads decides nothing
// differently; it saves a clock read on every costed call.
inline bool pace_needs_clock(const Pacer& pacer, uint64_t at, int64_t threshold_ns = kSleepThresholdNs) {
    return static_cast<int64_t>(at) - pacer.seen_elapsed_ns >= threshold_ns;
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

// The machine time the show waits for at an operation landing at `at`: that instant, or while
// it polls, the next BIOS tick after it, so that a poll sleeps once a tick.
inline uint64_t pace_target(const Pacer& pacer, uint64_t at) {
    return pace_polling(pacer) ? tick_time(ticks_until(at) + 1) : at;
}

// The wall-clock instant to sleep until before the operation at `at` lands, or 0 to land at
// once, from the clock reading `wall_ns` (taken when pace_needs_clock says so, after
// pace_step). After the sleep, call pace_slept.
inline int64_t pace_deadline(Pacer& pacer, uint64_t at, int64_t wall_ns) {
    pace_ahead_ns(pacer, at, wall_ns);  // moves the origin after a stall
    const int64_t deadline = pacer.origin_ns + static_cast<int64_t>(pace_target(pacer, at));
    return deadline - wall_ns < kSleepThresholdNs ? 0 : deadline;
}

// The sleep to `deadline_ns` ended: the machine time it stood for has passed.
inline void pace_slept(Pacer& pacer, int64_t deadline_ns) {
    const int64_t elapsed = deadline_ns - pacer.origin_ns;
    if (elapsed > pacer.seen_elapsed_ns) pacer.seen_elapsed_ns = elapsed;
}

// A pause: the machine clock stood still from the wall-clock reading paused_ns to resumed_ns,
// so every instant after it lands that much later.
inline void pace_resume(Pacer& pacer, int64_t paused_ns, int64_t resumed_ns) {
    pacer.origin_ns += resumed_ns - paused_ns;
}

// The machine time that the wall clock `wall_ns` stands for, no further than the show can have
// got: `reached_ns` is the latest machine time the show thread is known to stand at (its last
// clock reading, or the end of the sleep it is in). Beyond a stall past it the show is paused.
inline int64_t paced_machine_ns(int64_t origin_ns, int64_t reached_ns, int64_t wall_ns) {
    const int64_t t = wall_ns - origin_ns;
    return t < reached_ns + kStallNs ? t : reached_ns + kStallNs;
}

// The tune as the audio device plays it: how many frames of it went out since its play call.
struct AudioClock {
    uint64_t play_time_ns = 0;  // the play call these frames count from
    int64_t frames = 0;
};

// Drift below this is left alone: callbacks come a little early or late, and every correction is heard.
constexpr int64_t kAudioSlackFrames = kMixRate / 100;

// What an audio callback does to keep the tune on the machine clock: silence before the tune
// (it ran ahead: the show stalled) or frames of it skipped unheard (it fell behind: the audio
// thread was held up), at most `count` either way so that a correction spreads over callbacks.
struct AudioFix {
    int64_t silence = 0;
    int64_t skip = 0;
};

// `heard_machine_ns` is the machine time at which the frames of this callback will be heard
// (the paced machine time at the callback plus the device's latency). Sample n of the tune
// plays at the play call + n / kMixRate s of machine time.
inline AudioFix audio_fix(const AudioClock& clock, int64_t heard_machine_ns, int64_t count) {
    AudioFix fix;
    const int64_t since_play = heard_machine_ns - static_cast<int64_t>(clock.play_time_ns);
    const int64_t due = since_play > 0 ? since_play * kMixRate / 1'000'000'000 : 0;
    const int64_t drift = clock.frames - due;
    if (drift > kAudioSlackFrames) fix.silence = drift < count ? drift : count;
    if (-drift > kAudioSlackFrames) fix.skip = -drift < count ? -drift : count;
    return fix;
}
