// The low-resolution fire: fire_step, the field on the coarse screen, colour 255 and the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "display/display.h"
#include "machine/machine.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "scene_harness.h"
#include "scenes/scenes.h"
#include "test_files.h"

namespace {

const char* const kTilePicture = "pcx/plasma-50x50.pcx";

// The scene's layout: a margin row, 80 x 100 cells, a margin row.
struct Field {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(80 * 102, 0);
    uint8_t* cells() { return bytes.data() + 80; }
    uint8_t& at(int32_t row, int32_t column) { return cells()[row * 80 + column]; }
};

}  // namespace

TEST(LowResFire, FireStepFirstCellFromItsFourNeighbours) {
    struct Case {
        uint8_t above, left, below, right, expected;
    };
    for (const Case c : {Case{255, 255, 255, 255, 3}, Case{0, 0, 0, 0, 4}, Case{1, 1, 1, 0, 4}, Case{3, 0, 0, 1, 5},
                         Case{200, 0, 100, 0, 79}}) {
        Field f;
        f.bytes[0] = c.above;  // the margin above column 0
        f.bytes[79] = c.left;  // the margin's last byte is the first cell's left neighbour
        f.at(1, 0) = c.below;
        f.at(0, 1) = c.right;
        fire_step(f.cells(), 80, 100, 4);
        EXPECT_EQ(f.at(0, 0), c.expected)
            << int(c.above) << " " << int(c.left) << " " << int(c.below) << " " << int(c.right);
    }
}

TEST(LowResFire, FireStepWorksInPlaceAndNeverWritesTheMargins) {
    Field f;
    fire_step(f.cells(), 80, 100, 4);
    // Old values only would give 4 everywhere.
    EXPECT_EQ(f.at(0, 0), 4);
    for (int32_t x = 1; x < 80; ++x) ASSERT_EQ(f.at(0, x), 5) << x;
    for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(f.at(1, x), 6) << x;
    for (int32_t y = 2; y < 100; ++y) {
        for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(f.at(y, x), 7) << x << "," << y;
    }
    for (int32_t i = 0; i < 80; ++i) ASSERT_EQ(f.bytes[i] | f.bytes[80 * 101 + i], 0);

    // The last cell's right neighbour is the first byte of the margin after the field.
    Field g;
    g.bytes[80 * 101] = 200;
    fire_step(g.cells(), 80, 100, 4);
    EXPECT_EQ(g.at(99, 79), (7 + 7 + 200) / 4 + 4);
    EXPECT_EQ(g.bytes[80 * 101], 200);
}

class LowResFireScene : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_machine();
        load_picture(tile_picture, fixture_path(kTilePicture).c_str(), 50, 50);
        ASSERT_NE(tile_picture.palette[3 * 255] | tile_picture.palette[3 * 255 + 1] | tile_picture.palette[3 * 255 + 2],
                  0);
    }
    void TearDown() override { reset_show(); }
};

TEST_F(LowResFireScene, ShowsFieldRowsTenToEightyNineOnTheCoarseScreen) {
    Field replay;
    int copies = 0;
    bool coarse_at_every_copy = true;
    std::vector<uint8_t> mismatches;
    const std::vector<TraceEvent> events = run_watched([] { run_low_res_fire(tile_picture); },
                                                       [&](const TraceEvent& e) {
                                                           if (e.kind != TraceKind::ScreenWrite || e.count != 6400)
                                                               return;
                                                           ++copies;
                                                           coarse_at_every_copy &= vga_mode_byte(machine().vga) == 0x80;
                                                           if (copies > 40) return;
                                                           fire_step(replay.cells(), 80, 100, 4);
                                                           const uint8_t* shown = machine().vga.memory;
                                                           if (!std::equal(shown, shown + 6400, replay.cells() + 800))
                                                               mismatches.push_back(static_cast<uint8_t>(copies));
                                                       });
    EXPECT_GT(copies, 40);
    EXPECT_TRUE(coarse_at_every_copy);
    EXPECT_TRUE(mismatches.empty()) << "first wrong copy " << int(mismatches.empty() ? 0 : mismatches[0]);

    // The five register writes, then the clear; at the end the clear and the BIOS mode 13h.
    const uint32_t writes[5][2] = {{0x3C4, 0x0604}, {0x3C4, 0x0F02}, {0x3D4, 0x0014}, {0x3D4, 0xE317}, {0x3D4, 0x0409}};
    ASSERT_GT(events.size(), 8u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].kind, TraceKind::PortWrite);
        EXPECT_EQ(events[i].offset, writes[i][0]);
        EXPECT_EQ(events[i].count, writes[i][1]);
    }
    EXPECT_EQ(events[5].kind, TraceKind::ScreenWrite);
    EXPECT_EQ(events[5].count, 64000u);
    const TraceEvent& clear = events[events.size() - 2];
    EXPECT_EQ(clear.kind, TraceKind::ScreenWrite);
    EXPECT_EQ(clear.offset, 0u);
    EXPECT_EQ(clear.count, 64000u);
    EXPECT_EQ(events.back().kind, TraceKind::Mode);
    EXPECT_EQ(events.back().offset, 0x13u);

    EXPECT_EQ(vga_mode_byte(machine().vga), 0x13);
    EXPECT_TRUE(std::all_of(machine().vga.memory, machine().vga.memory + 65536, [](uint8_t b) { return b == 0; }));
}

TEST_F(LowResFireScene, ColourTwoFiftyFiveBlackAndTheFadeAfterOneThirty) {
    const std::vector<TraceEvent> events = run_watched([] { run_low_res_fire(tile_picture); });
    const std::vector<Reading> r = readings(events);
    ASSERT_GE(r.size(), 2u);
    EXPECT_GE(r.back().value, 200u);
    bool seen_130 = false, seen_131 = false;
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        EXPECT_EQ(r[i].registers_after, r[i].value > 130 ? 256 : 0) << "reading " << r[i].value;
        seen_130 |= r[i].value == 130;
        seen_131 |= r[i].value == 131;
    }
    EXPECT_TRUE(seen_130 && seen_131);

    // set_all writes the picture's colour 255 once; every later write of it is black.
    std::vector<uint32_t> colour_255;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::Dac && e.offset == 255) colour_255.push_back(e.count);
    }
    ASSERT_GT(colour_255.size(), 2u);
    EXPECT_NE(colour_255[0], 0u);
    EXPECT_TRUE(std::all_of(colour_255.begin() + 1, colour_255.end(), [](uint32_t c) { return c == 0; }));
    // The palette object keeps its faded colours; the registers hold the BIOS's.
    const uint8_t zero[768] = {};
    EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0);
    EXPECT_EQ(std::memcmp(machine().vga.dac, vga_default_palette(), 768), 0);
}

TEST(LowResFire, WarmWithTheGeneratedTilePicture) { expect_warm_with_the_generated_tile(run_low_res_fire); }

// With the generated tile picture the fire reads as fire, not as a lava of red: most cells
// dark, with hot cores in a yellow to white, over every field the scene shows.
TEST(LowResFire, DarkWithHotCoresWithTheGeneratedTilePicture) {
    fresh_machine();
    load_picture(tile_picture, BINARY_DIR "/data/pal.spr", 50, 50);
    uint64_t dark = 0, hot = 0, cells = 0;
    run_watched([&] { run_low_res_fire(tile_picture); },
                [&](const TraceEvent& e) {
                    if (e.kind != TraceKind::ScreenWrite || e.offset != 0 || e.count != 6400) return;
                    const VgaState& v = machine().vga;
                    for (uint32_t i = 0; i < e.count; ++i) {
                        const uint8_t* c = v.dac + 3 * v.memory[i];
                        const uint32_t luma =
                            299 * expand_component(c[0]) + 587 * expand_component(c[1]) + 114 * expand_component(c[2]);
                        dark += luma < 60 * 1000;
                        hot += luma >= 200 * 1000;
                    }
                    cells += e.count;
                });
    reset_show();
    ASSERT_GT(cells, 0u);
    EXPECT_GT(2 * dark, cells) << "dark cells " << double(dark) / double(cells);
    EXPECT_GT(100 * hot, cells) << "yellow to white cells " << double(hot) / double(cells);
}
