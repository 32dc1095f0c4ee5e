// The plasma tiles: the tables, the tile values and their period, the copies, the phases and the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "machine/machine.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "scene_harness.h"
#include "scenes/scenes.h"
#include "test_files.h"

// The plasma is checked at three levels: the wave and colour tables, a single tile, and the whole
// scene watched through its trace events. init_plasma has to come before render_plasma_tile, which
// sums four wave entries per pixel and then moves the shared phases on, so the result depends on
// how many tiles came before. In the scene one tile is copied twenty times per frame, and the
// clock readings decide when the palette fades in, when its target turns black and when it fades
// out.
TEST(PlasmaTiles, InitPlasmaTablesAndTarget) {
    fresh_machine();
    palette.current[30] = 17;
    init_plasma();
    EXPECT_EQ(plasma_wave[0], 30);
    EXPECT_EQ(plasma_wave[64], 60);
    EXPECT_EQ(plasma_wave[128], 30);
    EXPECT_EQ(plasma_wave[192], 0);
    EXPECT_LE(*std::max_element(plasma_wave, plasma_wave + 256), 60);
    for (int k = 0; k < 256; ++k) {
        // Red climbs to 63 at entry 63 and is back at 0 by 126. Blue starts from 0 at 127, holds
        // 63 at both 190 and 191, and reaches 0 at 254. Entry 255 is black.
        const int red = k <= 62 ? k : k <= 126 ? 126 - k : 0;
        const int blue = k >= 127 && k <= 190 ? k - 127 : k >= 191 && k <= 254 ? 254 - k : 0;
        ASSERT_EQ(plasma_palette[3 * k], red) << k;
        ASSERT_EQ(plasma_palette[3 * k + 1], 0) << k;
        ASSERT_EQ(plasma_palette[3 * k + 2], blue) << k;
    }
    EXPECT_EQ(std::memcmp(palette.target, plasma_palette, 768), 0);
    EXPECT_EQ(palette.current[30], 17) << "the current palette is not touched";
    reset_show();
}

TEST(PlasmaTiles, TileValuesAndThePeriodOfTwoFiftySixFrames) {
    fresh_machine();
    init_plasma();
    std::vector<uint8_t> first(64 * 50), tile(64 * 50), half(64 * 50);
    render_plasma_tile(first.data(), 64, 50, 1, 3, 5, 7);
    // All four phases start at 0, so the first pixel is 4 * plasma_wave[0] = 4 * 30.
    EXPECT_EQ(first[0], 120);
    EXPECT_EQ(first[1], 127);
    EXPECT_EQ(first[64], 122);
    uint8_t highest = *std::max_element(first.begin(), first.end());
    for (int f = 1; f < 256; ++f) {
        render_plasma_tile(tile.data(), 64, 50, 1, 3, 5, 7);
        highest = std::max(highest, *std::max_element(tile.begin(), tile.end()));
        // After 128 frames two phases are back at 0 and the other two stand at 128. Keeping this
        // tile lets the test show that the period is not merely half as long.
        if (f == 128) half = tile;
        // A row term plus a column term.
        const int32_t x = f % 64, y = f % 50;
        // One pixel per frame is checked, moving diagonally through the tile. The mask also wraps
        // negative sums: in frame 50, y is 0 and the second index is -100 & 255 = 156.
        ASSERT_EQ(tile[y * 64 + x], plasma_wave[(f + y) & 255] + plasma_wave[(3 * y - 2 * f) & 255] +
                                        plasma_wave[(5 * x + 3 * f) & 255] + plasma_wave[(7 * x - 4 * f) & 255])
            << "frame " << f;
    }
    // Four terms of at most 60 each, so the sum fits in a byte.
    EXPECT_LE(highest, 240);
    EXPECT_EQ(plasma_phases[0] | plasma_phases[1] | plasma_phases[2] | plasma_phases[3], 0);
    render_plasma_tile(tile.data(), 64, 50, 1, 3, 5, 7);
    EXPECT_EQ(tile, first);
    EXPECT_NE(half, first);
    reset_show();
}

class PlasmaTilesScene : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(); }
    // Runs even when a fatal assertion has left the test body early.
    void TearDown() override { reset_show(); }
};

TEST_F(PlasmaTilesScene, TwentyCopiesStraightOntoTheScreen) {
    std::vector<uint8_t> after_first_frame;
    std::vector<uint32_t> first_offsets;
    run_watched([] { run_plasma_tiles(); },
                [&](const TraceEvent& e) {
                    if (e.kind != TraceKind::ScreenWrite || first_offsets.size() == 20) return;
                    first_offsets.push_back(e.offset);
                    if (first_offsets.size() == 20) {
                        // The screen is saved during the twentieth copy's event, before the next
                        // frame can overwrite it. The comparison below needs that event to come
                        // after the copy's bytes have landed.
                        after_first_frame.assign(machine().vga.memory, machine().vga.memory + 64000);
                    }
                });
    // Row by row, left to right: a viewer sees the new tiles arrive in that order.
    std::vector<uint32_t> placed;
    for (uint32_t y = 0; y < 200; y += 50) {
        for (uint32_t x = 0; x < 320; x += 64) placed.push_back(y * 320 + x);
    }
    EXPECT_EQ(first_offsets, placed);
    std::vector<uint8_t> tile(64 * 50);
    // The run has moved the phases on, so they must return to their start for this tile to match
    // the first frame.
    init_plasma();
    render_plasma_tile(tile.data(), 64, 50, 1, 3, 5, 7);
    ASSERT_EQ(after_first_frame.size(), 64000u);
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            ASSERT_EQ(after_first_frame[y * 320 + x], tile[(y % 50) * 64 + x % 64]) << x << "," << y;
        }
    }
}

TEST_F(PlasmaTilesScene, PhasesFollowTheReadings) {
    const std::vector<TraceEvent> events = run_watched([] { run_plasma_tiles(); });
    const std::vector<Reading> r = readings(events);
    // Three readings per frame, for the loop test, the black target and the fade-out, plus the
    // last loop reading that ends the scene.
    ASSERT_EQ(r.size() % 3, 1u);
    EXPECT_GE(r.back().value, 350u);
    bool seen[4] = {};  // loop readings 79 and 80, fade-out readings 270 and 271
    int black_readings = 0;
    for (size_t f = 0; f + 1 < r.size(); f += 3) {
        ASSERT_LT(r[f].value, 350u);
        EXPECT_EQ(r[f].registers_after, r[f].value < 80 ? 256 : 0) << "reading " << r[f].value;
        EXPECT_EQ(r[f + 1].registers_after, 0);
        EXPECT_EQ(r[f + 2].registers_after, r[f + 2].value > 270 ? 256 : 0) << "reading " << r[f + 2].value;
        // Both sides of each limit must turn up, or a limit that is off by one could go unnoticed.
        seen[0] |= r[f].value == 79;
        seen[1] |= r[f].value == 80;
        seen[2] |= r[f + 2].value == 270;
        seen[3] |= r[f + 2].value == 271;
        black_readings += r[f + 1].value == 200 || r[f + 1].value == 201;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_GT(black_readings, 0) << "the reference machine's frames catch 200 or 201";
    const uint8_t zero[768] = {};
    EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0);
    EXPECT_EQ(std::memcmp(palette.current, zero, 768), 0) << "the fade-out reaches black";
}

TEST_F(PlasmaTilesScene, BlackTargetOnlyAtReadingsTwoHundredAndTwoHundredOne) {
    for (uint32_t landing : {200u, 201u, 202u}) {
        // SetUp runs once per test, not once per pass, so each landing needs its own fresh
        // machine.
        fresh_machine();
        run_with_one_jump([] { run_plasma_tiles(); }, 199, landing);
        const uint8_t zero[768] = {};
        if (landing < 202) {
            EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0) << landing;
        } else {
            // With the target still equal to the current colours, the fade steps after 270 have
            // nothing to move.
            EXPECT_EQ(std::memcmp(palette.target, plasma_palette, 768), 0) << "both readings missed";
            EXPECT_EQ(std::memcmp(palette.current, plasma_palette, 768), 0) << "the last phase changes nothing";
        }
    }
}
