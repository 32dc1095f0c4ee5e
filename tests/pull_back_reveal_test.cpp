// The pull-back reveal: the zoom out to the final view, and its flash.
#include <gtest/gtest.h>

#include "opening_watch.h"

// The last recorded write is the closing frame and the rest are zoom frames, so the readings tied
// to each write show which one drew it and which one ended the loop.
TEST(PullBackReveal, ZoomWidensToTheFinalViewAndEndsAtReading81) {
    fresh_machine();
    prepare_ruvo();
    // Eight distinct values around the first window, so the first frame's bands name their pixels.
    for (int32_t r = 100; r < 104; ++r) {
        // The values run from 200 to 231, eight to a row. The window for reading 1 starts at row
        // 101, column 158, so its two rows hold 210 to 213 and 218 to 221.
        for (int32_t c = 156; c < 164; ++c)
            ruvo_picture.pixels[r * 320 + c] = static_cast<uint8_t>(200 + (r - 100) * 8 + c - 156);
    }
    const Watch watch = watch_scene([] { run_pull_back_reveal(ruvo_picture); }, keep_first_at({1, 20, 40, 80}, 0));

    // At least one zoom frame must come before the closing one, because zoom_frames - 1 serves as
    // an index below.
    ASSERT_GE(watch.writes.size(), 2u);
    const size_t zoom_frames = watch.writes.size() - 1;
    uint32_t previous = 1;
    for (size_t i = 0; i < zoom_frames; ++i) {
        const Watch::Write& w = watch.writes[i];
        ASSERT_TRUE(watch.is_frame(w));
        ASSERT_EQ(w.reading_count, 1u) << "one reading per zoom frame";
        EXPECT_GE(w.readings[0], previous);
        EXPECT_LE(w.readings[0], 80u);
        previous = w.readings[0];
    }
    EXPECT_EQ(watch.writes[0].readings[0], 1u);
    EXPECT_EQ(watch.writes[zoom_frames - 1].readings[0], 80u) << "a reading of 80 still draws";
    EXPECT_EQ(watch.writes[zoom_frames].readings[0], 81u) << "the first reading after the last frame ends the zoom";
    EXPECT_EQ(watch.writes[zoom_frames].last_reading, 95u) << "the hold lasts to tick 95";
    EXPECT_EQ(watch.stores, std::vector<uint32_t>{1}) << "the clock is set once and not reset at the end";
    ASSERT_GE(watch.dac.size(), 256u);
    EXPECT_GE(watch.store_times[0], watch.dac[255].time) << "the clock is set after set_all";

    // For a reading t the window is 4t wide from column 160 - 2t, and its middle row is 100 + 2t.
    // At 20 that is 80 columns from 120, and 50 rows from 140 - 25 = 115. At 1 the height of 2.5
    // is cut to 2.
    expect_windows(
        watch, ruvo_picture.pixels,
        {{1, 158, 101, 4, 2}, {20, 120, 115, 80, 50}, {40, 80, 130, 160, 100}, {80, 0, 160, 320, 200}},
        [](const Watch::Write&) { return true; }, 0);

    const Bytes& first = watch.writes[0].screen;
    const Bytes& p = ruvo_picture.pixels;
    // The first and last column of each band. A source pixel covers 80 columns here, yet the first
    // band has 81 and the last 79, as the image sits one column to the right. Rows split the same
    // way, after row 100 instead of row 99.
    const int32_t column_of[4][2] = {{0, 80}, {81, 160}, {161, 240}, {241, 319}};
    for (int32_t band = 0; band < 4; ++band) {
        for (int32_t c : column_of[band]) {
            EXPECT_EQ(first[0 * 320 + c], p[101 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[100 * 320 + c], p[101 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[101 * 320 + c], p[102 * 320 + 158 + band]) << "column " << c;
            EXPECT_EQ(first[199 * 320 + c], p[102 * 320 + 158 + band]) << "column " << c;
        }
    }
}

TEST(PullBackReveal, FlashRaisesTheRegistersOverAnExactCopyOfTheFinalView) {
    fresh_machine();
    prepare_ruvo();
    // The highest blue makes the raised sum 83, which does not fit six bits: the register keeps 83
    // - 64 = 19.
    ruvo_picture.palette[3 * 200 + 2] = 63;
    const Watch watch = watch_scene([] { run_pull_back_reveal(ruvo_picture); },
                                    [](const Watch&, const Watch::Write& w) { return w.readings.at(0) > 80; });
    const uint8_t* pal = ruvo_picture.palette;

    // set_all, then the flash's 2 + 255 raised entries, then 255 restored after the frame.
    ASSERT_EQ(watch.dac.size(), 256u + 257u + 255u);
    for (int32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(watch.dac[i].index, i);
        EXPECT_EQ(watch.dac[i].r, pal[3 * i]);
    }
    const Watch::Write& closing = watch.writes.back();
    ASSERT_FALSE(closing.screen.empty());
    EXPECT_EQ(closing.dac_writes, 257u);
    // Write 512 is the last raised entry and 513 the first restored one, so the closing copy must
    // fall between them.
    EXPECT_LE(watch.dac[256 + 256].time, closing.time);
    EXPECT_GT(watch.dac[256 + 257].time, closing.time);
    for (int32_t k = 0; k < 2; ++k) {
        const SceneRecord::Dac& d = watch.dac[256 + k];
        EXPECT_EQ(d.index, 176 + k);
        EXPECT_EQ(std::vector<int>({d.r, d.g, d.b}), std::vector<int>({50, 50, 63}));
    }
    for (int32_t i = 1; i < 256; ++i) {
        // Entry 1 is raised by write 258, after the two extra writes, and restored by write 513.
        const SceneRecord::Dac& raised = watch.dac[256 + 1 + i];
        const SceneRecord::Dac& restored = watch.dac[256 + 256 + i];
        EXPECT_EQ(raised.index, i);
        EXPECT_EQ(raised.r, pal[3 * i] + 10);
        EXPECT_EQ(raised.g, pal[3 * i + 1] + 10);
        EXPECT_EQ(raised.b, pal[3 * i + 2] + 20) << "sums are passed on unlimited";
        EXPECT_EQ(restored.index, i);
        EXPECT_EQ(std::vector<int>({restored.r, restored.g, restored.b}),
                  std::vector<int>({pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}));
    }
    // While the closing frame is up: a red of 60 shows as 6, a blue of 63 as 19, entry 0 as itself.
    EXPECT_EQ(closing.dac[3 * 60], 6);
    EXPECT_EQ(closing.dac[3 * 200 + 2], 19);
    // The loop over entries 1 to 255 runs after the two direct writes, so entry 176 ends with its
    // own red plus 10, not with 50.
    EXPECT_EQ(closing.dac[3 * 176 + 0], pal[3 * 176] + 10);
    EXPECT_EQ(Bytes(closing.dac.begin(), closing.dac.begin() + 3), Bytes(pal, pal + 3));

    // The closing frame is rows 160..359 as they are; the t = 80 zoom frame showed the same
    // image one row lower and one column further right.
    EXPECT_EQ(closing.screen, rows(ruvo_picture.pixels, 160, 200));
    const Bytes& zoom80 = watch.before_last;
    // Both loops stop one short because the zoom frame is read at r + 1 and c + 1.
    for (int32_t r = 0; r < 199; ++r) {
        for (int32_t c = 0; c < 319; ++c) {
            ASSERT_EQ(zoom80[(r + 1) * 320 + c + 1], closing.screen[r * 320 + c]) << r << "," << c;
        }
    }

    // The flash goes straight to the registers, so the palette object still matches them once they
    // are restored.
    EXPECT_EQ(palette_bytes(palette.current), palette_bytes(pal)) << "the palette object is not told";
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(pal));
}
