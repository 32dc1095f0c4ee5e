// The real-time pacing rule of the window host: wait when ahead, go on when behind, no burst after a stall.
#include <gtest/gtest.h>

#include "host/sdl/pacing.h"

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
