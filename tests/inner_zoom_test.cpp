// The inner zoom: closing in with the fade, then widening to the picture at natural size.
#include <gtest/gtest.h>

#include "opening_watch.h"

TEST(InnerZoom, ClosesInWithTheFadeThenWidensToNaturalSize) {
    prepare_inner_zoom();
    const Watch w = watch_scene([] { run_inner_zoom(inner_picture); },
                                [](const Watch& watch, const Watch::Write& p) {
                                    if (p.stores == 1) return keep_first_at({0, 63}, 1)(watch, p);
                                    return keep_first_at({1, 40, 80}, p.readings.size() == 2 ? 1 : 0)(watch, p);
                                });
    const Bytes& pic = inner_picture.pixels;
    auto closing = [](const Watch::Write& x) { return x.stores == 1; };
    auto widening = [](const Watch::Write& x) { return x.stores == 2; };
    expect_windows(w, pic, {{0, 30, 19, 260, 162}, {63, 156, 98, 8, 5}}, closing, 1);

    size_t first_widening = 0;
    while (first_widening < w.writes.size() && closing(w.writes[first_widening])) {
        const Watch::Write& x = w.writes[first_widening];
        ASSERT_EQ(x.reading_count, 2u);
        EXPECT_LT(x.readings[0], 64u);
        EXPECT_EQ(x.dac_writes, 256u) << "a fade step every frame";
        ++first_widening;
    }
    ASSERT_LT(first_widening, w.writes.size());
    // The first widening frame follows the test reading of 64, set_all and the store of 1.
    const Watch::Write& cut = w.writes[first_widening];
    ASSERT_EQ(cut.readings.size(), 2u);
    EXPECT_EQ(cut.readings[0], 64u);
    EXPECT_EQ(cut.readings[1], 1u);
    EXPECT_EQ(cut.dac_writes, 256u);
    EXPECT_EQ(cut.screen, window(pic, 158, 99, 4, 2));
    EXPECT_EQ(w.stores, (std::vector<uint32_t>{0, 1}));
    EXPECT_GE(w.store_times[1], w.dac.back().time) << "the clock is set to 1 after set_all";

    for (size_t i = first_widening + 1; i < w.writes.size(); ++i) {
        ASSERT_TRUE(widening(w.writes[i]));
        ASSERT_EQ(w.writes[i].reading_count, 1u);
        EXPECT_EQ(w.writes[i].dac_writes, 0u);
    }
    expect_windows(
        w, pic, {{40, 80, 50, 160, 100}, {80, 0, 0, 320, 200}},
        [&](const Watch::Write& x) { return widening(x) && x.readings.size() == 1; }, 0);
    EXPECT_EQ(w.writes.back().readings[0], 80u);
    EXPECT_EQ(w.last_frame, window(pic, 0, 0, 320, 200));

    EXPECT_EQ(palette_bytes(palette.current), palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(palette.target), palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(inner_picture.palette));
}

TEST(InnerZoom, TickBetweenAFramesReadings) {
    expect_tick_between({"k stays 1, the 4 x 2 window at (158, 99)", prepare_inner_zoom,
                         [] { run_inner_zoom(inner_picture); }, 63, 1, 158, 99, 4, 2, &inner_picture.pixels});
}
