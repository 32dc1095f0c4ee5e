// The close-in: windows narrowing on the picture's lower half, the fade to red.
#include <gtest/gtest.h>

#include "opening_watch.h"

TEST(CloseIn, WindowsNarrowOnTheLowerHalfAndTheFadeStartsAtReading26) {
    prepare_close_in();
    const Watch w = watch_scene([] { run_close_in(ruvo_picture); }, keep_first_at({0, 40, 60, 79}, 1));
    expect_windows(
        w, ruvo_picture.pixels,
        {{0, 0, 200, 320, 200}, {40, 80, 250, 160, 100}, {60, 120, 275, 80, 50}, {79, 158, 299, 4, 2}},
        [](const Watch::Write&) { return true; }, 1);
    EXPECT_EQ(w.writes.front().screen, window(ruvo_picture.pixels, 0, 200, 320, 200)) << "rows 200..398 first";

    bool saw_25 = false, saw_26 = false;
    uint32_t steps = 0;
    for (const Watch::Write& x : w.writes) {
        ASSERT_EQ(x.reading_count, 3u);
        const uint32_t fade_reading = x.readings[2];
        EXPECT_EQ(x.dac_writes, fade_reading > 25 ? 256u : 0u) << "fade reading " << fade_reading;
        saw_25 = saw_25 || fade_reading == 25;
        saw_26 = saw_26 || fade_reading == 26;
        steps += x.dac_writes / 256;
    }
    EXPECT_TRUE(saw_25);
    EXPECT_TRUE(saw_26);
    EXPECT_EQ(w.stores, std::vector<uint32_t>{0});
    EXPECT_LT(w.writes.back().readings[0], 80u);
    EXPECT_GE(steps, 63u) << "enough steps to reach the red from any colour";
    Bytes red(768, 0);
    for (int32_t i = 0; i < 256; ++i) red[3 * i] = 50;
    EXPECT_EQ(palette_bytes(palette.current), red);
    EXPECT_EQ(palette_bytes(palette.target), red);
}

TEST(CloseIn, TickBetweenAFramesReadings) {
    const TickBetween cases[] = {
        {"k = 0 shows the one pixel at (160, 300)", prepare_close_in, [] { run_close_in(ruvo_picture); }, 79, 1, 160,
         300, 0, 0, &ruvo_picture.pixels},
        {"the window from 25, a fade step from 26", prepare_close_in, [] { run_close_in(ruvo_picture); }, 25, 2, 50,
         232, 220, 137, &ruvo_picture.pixels},
    };
    for (const TickBetween& c : cases) expect_tick_between(c);
}
