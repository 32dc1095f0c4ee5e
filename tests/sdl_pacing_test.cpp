// The real-time pacing rule of the window host: wait when ahead, go on when behind, no burst after a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/pacing.h"

TEST(SdlPacing, WaitsOnlyWhileMachineTimeIsAhead) {
    Pacer pacer{1'000'000'000};
    EXPECT_EQ(pace_ahead_ns(pacer, 10'000'000, 1'004'000'000), 6'000'000);
    EXPECT_EQ(pace_ahead_ns(pacer, 10'000'000, 1'010'000'000), 0);
    // Behind by less than a stall: no wait, and the show catches up at its own speed.
    EXPECT_EQ(pace_ahead_ns(pacer, 10'000'000, 1'040'000'000), 0);
    EXPECT_EQ(pacer.origin_ns, 1'000'000'000);
}

TEST(SdlPacing, AStallMovesTheOriginInsteadOfBursting) {
    Pacer pacer{0};
    // The process stood still for 200 ms at machine time 10 ms.
    EXPECT_EQ(pace_ahead_ns(pacer, 10'000'000, 210'000'000), 0);
    EXPECT_EQ(pacer.origin_ns, 200'000'000);
    // From there on it is paced as before: 10 ms of machine time take 10 ms of wall time.
    EXPECT_EQ(pace_ahead_ns(pacer, 20'000'000, 212'000'000), 8'000'000);
    EXPECT_EQ(pace_ahead_ns(pacer, 20'000'000, 220'000'000), 0);
    // Exactly a stall behind still counts as keeping up.
    EXPECT_EQ(pace_ahead_ns(pacer, 20'000'000, 220'000'000 + kStallNs), 0);
    EXPECT_EQ(pacer.origin_ns, 200'000'000);
}

TEST(SdlPacing, TheClockIsReadOnlyWhenTheMachineCouldBeHalfASliceAhead) {
    Pacer pacer{0};
    EXPECT_EQ(pace_ahead_ns(pacer, 10'000'000, 12'000'000), 0);
    EXPECT_EQ(pacer.seen_elapsed_ns, 12'000'000);
    EXPECT_FALSE(pace_needs_clock(pacer, 12'000'000 + kSleepThresholdNs - 1));
    EXPECT_TRUE(pace_needs_clock(pacer, 12'000'000 + kSleepThresholdNs));
    // After a stall the origin moves and the reading counts from there.
    EXPECT_EQ(pace_ahead_ns(pacer, 13'000'000, 300'000'000), 0);
    EXPECT_EQ(pacer.seen_elapsed_ns, 13'000'000);
    EXPECT_TRUE(pace_needs_clock(pacer, 13'000'000 + kSleepThresholdNs));
}

namespace {

// The show thread's side of host_sync against a wall clock that moves on by `op_ns` at each
// operation (the CPU's work) and jumps to the end of each sleep.
struct PacedRun {
    Pacer pacer{0};
    int64_t wall = 0;
    int64_t op_ns = 10;
    std::vector<int64_t> sleeps;  // the deadlines slept to

    void land(uint64_t at) {
        wall += op_ns;
        pace_step(pacer, at);
        if (!pace_needs_clock(pacer, at)) return;
        const int64_t deadline = pace_deadline(pacer, at, wall);
        if (deadline == 0) return;
        sleeps.push_back(deadline);
        wall = deadline;
        pace_slept(pacer, deadline);
    }
};

}  // namespace

TEST(SdlPacing, APollSleepsOnceATickUntilTheTick) {
    // while (tick_read() < 5) {}: a reading every clock access.
    PacedRun run;
    uint64_t at = 0;
    while (ticks_until(at) < 5) {
        run.land(at);
        at += kTickClockAccessNs;
    }
    run.land(at);
    ASSERT_EQ(run.sleeps.size(), 5u);
    for (size_t k = 0; k < run.sleeps.size(); ++k) EXPECT_EQ(run.sleeps[k], static_cast<int64_t>(tick_time(k + 1)));
    // The readings in between ran late on the wall clock without counting as a stall.
    EXPECT_EQ(run.pacer.origin_ns, 0);
}

TEST(SdlPacing, AFrameLoopSleepsUntilEachWriteAndNoLater) {
    // for (t = tick_read(); ...) { reading = tick_read(); if (tick_read() > n) ...; screen_copy(whole frame) }
    PacedRun run;
    uint64_t at = 0;
    for (int frame = 0; frame < 40; ++frame) {
        for (int r = 0; r < 3; ++r) {
            run.land(at);
            at += kTickClockAccessNs;
        }
        run.land(at);
        // The write lands on time: the wall clock stands within the sleep threshold of it.
        EXPECT_LE(run.wall, static_cast<int64_t>(at) + kSleepThresholdNs) << "frame " << frame;
        at += display_write_cost(64000);
    }
    EXPECT_GE(run.sleeps.size(), 39u);
    for (int64_t deadline : run.sleeps) EXPECT_LE(deadline, static_cast<int64_t>(at));
}

TEST(SdlPacing, AfterAPauseEveryOperationLandsAsWithoutItShiftedByThePause) {
    constexpr int64_t kPauseNs = 1'234'567'891;
    // The same frame loop twice; in the second the viewer pauses before frame 20.
    std::vector<int64_t> landed[2];
    for (int paused = 0; paused < 2; ++paused) {
        PacedRun run;
        uint64_t at = 0;
        for (int frame = 0; frame < 40; ++frame) {
            if (paused == 1 && frame == 20) {
                // The show waits in host_sync; the wall clock moves on without it.
                const int64_t from = run.wall;
                run.wall += kPauseNs;
                pace_resume(run.pacer, from, run.wall);
            }
            for (int r = 0; r < 3; ++r) {
                run.land(at);
                at += kTickClockAccessNs;
            }
            run.land(at);
            landed[paused].push_back(run.wall);
            at += display_write_cost(64000);
        }
    }
    for (int frame = 0; frame < 40; ++frame) {
        EXPECT_EQ(landed[1][frame], landed[0][frame] + (frame >= 20 ? kPauseNs : 0)) << "frame " << frame;
    }
}

namespace {

struct AudioCase {
    const char* name;
    int64_t show_stall_from_ns, show_stall_ns;    // the show thread stands still
    int64_t audio_stall_from_ns, audio_stall_ns;  // no audio callback comes
    bool pause = false;  // the show stall is the viewer's pause: the callbacks play silence meanwhile
};

}  // namespace

// The tune heard against the machine clock, callback by callback, through a stall: sample n
// is due at the play call + n / kMixRate s of machine time, heard a device latency after the
// callback that hands it over.
TEST(SdlPacing, AfterAStallTheTuneAndTheMachineClockStillAgree) {
    constexpr int64_t kPlayNs = 114'145'000;
    constexpr int64_t kLatencyNs = int64_t(512) * 1'000'000'000 / kMixRate;
    constexpr int64_t kCallbackFrames = 512;
    const AudioCase cases[] = {
        {"show stalls 300 ms", 3'000'000'000, 300'000'000, 0, 0},
        {"audio held up 200 ms", 0, 0, 3'000'000'000, 200'000'000},
        {"whole process stopped 500 ms", 3'000'000'000, 500'000'000, 3'000'000'000, 500'000'000},
        {"show stalls 2 s", 2'000'000'000, 2'000'000'000, 0, 0},
        {"paused 1.5 s", 3'000'000'000, 1'500'000'000, 3'000'000'000, 1'500'000'000, true},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pacer pacer{0};
        int64_t reached = 0;
        AudioClock clock{static_cast<uint64_t>(kPlayNs), 0};
        int64_t next_callback = kPlayNs;
        int64_t worst_after_ns = 0;
        int64_t skipped_after = 0;
        int64_t stall_end = std::max(c.show_stall_from_ns + c.show_stall_ns, c.audio_stall_from_ns + c.audio_stall_ns);
        for (int64_t wall = kPlayNs; wall < 8'000'000'000; wall += 1'000'000) {
            const bool show_still = wall >= c.show_stall_from_ns && wall < c.show_stall_from_ns + c.show_stall_ns;
            if (c.pause && wall == c.show_stall_from_ns + c.show_stall_ns)
                pace_resume(pacer, c.show_stall_from_ns, wall);
            if (!show_still) {
                // The show reads the clock at the machine time it stands at, then keeps pace.
                pace_ahead_ns(pacer, static_cast<uint64_t>(reached), wall);
                reached = wall - pacer.origin_ns;
            }
            const bool audio_still = wall >= c.audio_stall_from_ns && wall < c.audio_stall_from_ns + c.audio_stall_ns;
            if (wall < next_callback) continue;
            next_callback += kCallbackFrames * 1'000'000'000 / kMixRate;
            if (audio_still) continue;
            const AudioFix fix =
                audio_fix(clock, paced_machine_ns(pacer.origin_ns, reached, wall) + kLatencyNs, kCallbackFrames);
            clock.frames += fix.skip;
            if (wall >= stall_end) skipped_after += fix.skip;
            // The first frame of the tune in this callback: when it is heard against when it is due.
            const int64_t heard = wall + kLatencyNs + fix.silence * 1'000'000'000 / kMixRate;
            const int64_t due = pacer.origin_ns + kPlayNs + clock.frames * 1'000'000'000 / kMixRate;
            clock.frames += kCallbackFrames - fix.silence;
            if (wall >= stall_end + 200'000'000 || (wall > kPlayNs + 100'000'000 && wall < c.show_stall_from_ns))
                worst_after_ns = std::max(worst_after_ns, std::abs(heard - due));
        }
        EXPECT_LT(worst_after_ns, 50'000'000);
        // A pause leaves the tune as it was: at most a callback's worth is skipped to meet the clock.
        if (c.pause) {
            EXPECT_LE(skipped_after, kCallbackFrames);
        }
    }
}
