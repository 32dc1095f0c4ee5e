// The rotating tiles: rotate_tile, the spin and its two angles, the phases, the fade before each cycle.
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

namespace {

constexpr int32_t kTile = 40;
const char* const kTilePicture = "pcx/plasma-50x50.pcx";

// A 40 x 40 square with no byte 0 and no visible symmetry.
std::vector<uint8_t> scrambled_square() {
    std::vector<uint8_t> square(kTile * kTile);
    for (uint32_t k = 0; k < square.size(); ++k) square[k] = static_cast<uint8_t>(1 + ((k * 2654435761u) >> 24) % 255);
    return square;
}

// The angles whose rotation of square matches the tile at (x, 0) of screen on every
// pixel the rotation writes.
std::vector<int32_t> angles_shown(const std::vector<uint8_t>& screen, int32_t x, const std::vector<uint8_t>& square) {
    std::vector<int32_t> out;
    for (int32_t angle = 0; angle < 360; ++angle) {
        std::vector<uint8_t> turned(kTile * kTile, 0);
        rotate_tile(turned.data(), square.data(), angle, kTile, kTile);
        bool same = true;
        for (int32_t p = 0; p < kTile * kTile && same; ++p) {
            same = turned[p] == 0 || turned[p] == screen[(p / kTile) * 320 + x + p % kTile];
        }
        if (same) out.push_back(angle);
    }
    return out;
}

// The angles whose rotation is the same as angle's (small angles can coincide: with
// s * y below 127 the truncations do not tell them apart).
std::vector<int32_t> same_rotation(int32_t angle, const std::vector<uint8_t>& square) {
    std::vector<uint8_t> wanted(kTile * kTile, 0);
    rotate_tile(wanted.data(), square.data(), angle, kTile, kTile);
    std::vector<int32_t> out;
    for (int32_t other = 0; other < 360; ++other) {
        std::vector<uint8_t> turned(kTile * kTile, 0);
        rotate_tile(turned.data(), square.data(), other, kTile, kTile);
        if (turned == wanted) out.push_back(other);
    }
    return out;
}

}  // namespace

struct RotationCase {
    int32_t angle;
    // Source (row, column) for destination (r, q), or -1 where nothing is written.
    std::function<std::array<int32_t, 2>(int32_t, int32_t)> source_of;
};

TEST(RotatingTiles, RotateTileQuarterTurnsAndTheirUnwrittenEdges) {
    const RotationCase cases[] = {
        {0,
         [](int32_t r, int32_t q) {
             return std::array<int32_t, 2>{r, q};
         }},
        {90,
         [](int32_t r, int32_t q) {
             return r == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{q, 40 - r};
         }},
        {180,
         [](int32_t r, int32_t q) {
             return r == 0 || q == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{40 - r, 40 - q};
         }},
        {270,
         [](int32_t r, int32_t q) {
             return q == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{40 - q, r};
         }},
    };
    // Source pixels hold their row (then their column) + 1; 0 marks a pixel not written.
    std::vector<uint8_t> rows(kTile * kTile), columns(kTile * kTile);
    for (int32_t k = 0; k < kTile * kTile; ++k) {
        rows[k] = static_cast<uint8_t>(k / kTile + 1);
        columns[k] = static_cast<uint8_t>(k % kTile + 1);
    }
    for (const RotationCase& c : cases) {
        std::vector<uint8_t> got_rows(kTile * kTile, 0), got_columns(kTile * kTile, 0);
        rotate_tile(got_rows.data(), rows.data(), c.angle, kTile, kTile);
        rotate_tile(got_columns.data(), columns.data(), c.angle, kTile, kTile);
        for (int32_t r = 0; r < kTile; ++r) {
            for (int32_t q = 0; q < kTile; ++q) {
                const auto [sr, sq] = c.source_of(r, q);
                ASSERT_EQ(got_rows[r * kTile + q], sr + 1) << "angle " << c.angle << " at " << r << "," << q;
                ASSERT_EQ(got_columns[r * kTile + q], sq + 1) << "angle " << c.angle << " at " << r << "," << q;
            }
        }
    }
}

TEST(RotatingTiles, RotateTileDividesTowardZero) {
    // At 45 degrees s = c = 90: the quarter turns divide exactly, these do not. Flooring
    // the negative quotients would move every case left of or above the pivot by one.
    const struct {
        int32_t r, q, sr, sq;  // destination pixel, its source pixel (-1: not written)
    } cases[] = {
        {20, 19, 20, 20},                                      // x = -1: (-90) / 127 is 0
        {20, 21, 20, 20}, {19, 20, 20, 20}, {18, 19, 18, 20},  // sy = 20 + (-270) / 127 = 18
        {30, 10, 20, 6},                                       // sx = 20 + (-1800) / 127 = 6
        {25, 12, 18, 11},                                      // sx = 20 + (-1170) / 127, sy = 20 + (-270) / 127
        {10, 30, 20, 34}, {0, 0, -1, -1},                      // sy = 20 + (-3600) / 127 = -8
        {39, 39, -1, -1},                                      // sy = 46
    };
    std::vector<uint8_t> rows(kTile * kTile), columns(kTile * kTile);
    for (int32_t k = 0; k < kTile * kTile; ++k) {
        rows[k] = static_cast<uint8_t>(k / kTile + 1);
        columns[k] = static_cast<uint8_t>(k % kTile + 1);
    }
    std::vector<uint8_t> got_rows(kTile * kTile, 0), got_columns(kTile * kTile, 0);
    rotate_tile(got_rows.data(), rows.data(), 45, kTile, kTile);
    rotate_tile(got_columns.data(), columns.data(), 45, kTile, kTile);
    for (const auto& c : cases) {
        EXPECT_EQ(got_rows[c.r * kTile + c.q], c.sr + 1) << c.r << "," << c.q;
        EXPECT_EQ(got_columns[c.r * kTile + c.q], c.sq + 1) << c.r << "," << c.q;
    }
}

TEST(RotatingTiles, RotateTileTurnsCounterClockwiseAboutPixelTwentyTwenty) {
    // A single lit pixel to the right of the pivot moves above it after a quarter turn.
    std::vector<uint8_t> source(kTile * kTile, 0), turned(kTile * kTile, 0);
    source[20 * kTile + 30] = 9;
    source[20 * kTile + 20] = 5;
    rotate_tile(turned.data(), source.data(), 90, kTile, kTile);
    EXPECT_EQ(turned[10 * kTile + 20], 9);
    EXPECT_EQ(turned[20 * kTile + 20], 5);
}

class RotatingTilesScene : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_machine();
        load_picture(tile_picture, fixture_path(kTilePicture).c_str(), 50, 50);
        ASSERT_EQ(tile_picture.pixels.size(), 2500u);
    }
    void TearDown() override { reset_show(); }
};

TEST_F(RotatingTilesScene, SpinSweepsAndTheSecondAngleIsTwiceTheFirst) {
    // The square is the picture's first 1,600 bytes, rows of 40 (not its 50-wide rows).
    const std::vector<uint8_t> square = scrambled_square();
    tile_picture.pixels.assign(2500, 77);
    std::copy(square.begin(), square.end(), tile_picture.pixels.begin());
    const SceneRecord record = record_scene([] { run_rotating_tiles(tile_picture); });
    ASSERT_GT(record.frames.size(), 360u);

    struct Case {
        size_t frame;
        int32_t first, second;
    };
    // The spin is 0 for three frames, then 1; it peaks at 3,351 after 180 frames and
    // stands at -1 after 360.
    for (const Case c : {Case{0, 0, 0}, Case{2, 0, 0}, Case{3, 1, 2}, Case{179, 111, 222}, Case{359, 359, 358}}) {
        const std::vector<uint8_t>& screen = record.frames[c.frame].screen;
        EXPECT_EQ(angles_shown(screen, 0, square), same_rotation(c.first, square)) << "frame " << c.frame;
        EXPECT_EQ(angles_shown(screen, 40, square), same_rotation(c.second, square)) << "frame " << c.frame;
    }

    // Every frame holds 8 x 5 tiles: columns 0, 2, 4, 6 alike, and 1, 3, 5, 7 alike.
    for (size_t f : {size_t{0}, size_t{200}}) {
        const std::vector<uint8_t>& screen = record.frames[f].screen;
        for (int32_t y = 0; y < 200; ++y) {
            for (int32_t x = 80; x < 320; ++x) {
                ASSERT_EQ(screen[y * 320 + x], screen[(y % 40) * 320 + x % 80])
                    << "frame " << f << " at " << x << "," << y;
            }
        }
    }
    // The first frames copy the square unchanged.
    for (int32_t p = 0; p < kTile * kTile; ++p)
        ASSERT_EQ(record.frames[0].screen[(p / kTile) * 320 + p % kTile], square[p]);
}

TEST_F(RotatingTilesScene, TileBufferKeepsWhatTheFirstRotationLeftWhereTheSecondWritesNothing) {
    const std::vector<uint8_t> square = scrambled_square();
    std::copy(square.begin(), square.end(), tile_picture.pixels.begin());
    const SceneRecord record = record_scene([] { run_rotating_tiles(tile_picture); });
    ASSERT_GT(record.frames.size(), 100u);
    // By frame 99 the second angle is well away from a quarter turn: it leaves wide corners unwritten.
    const std::vector<uint8_t>& screen = record.frames[99].screen;
    const std::vector<int32_t> first = angles_shown(screen, 0, square);
    ASSERT_EQ(first.size(), 1u);
    const int32_t second = 2 * first[0] % 360;
    ASSERT_EQ(angles_shown(screen, 40, square), same_rotation(second, square));
    std::vector<uint8_t> turned(kTile * kTile, 0);
    rotate_tile(turned.data(), square.data(), second, kTile, kTile);
    int kept = 0;
    for (int32_t p = 0; p < kTile * kTile; ++p) {
        if (turned[p] != 0) continue;
        const int32_t at = (p / kTile) * 320 + p % kTile;
        ASSERT_EQ(screen[at + 40], screen[at]) << "pixel " << p;
        ++kept;
    }
    EXPECT_GT(kept, 100);
}

TEST_F(RotatingTilesScene, PhasesFollowTheReadings) {
    const std::vector<TraceEvent> events = run_watched([] { run_rotating_tiles(tile_picture); });
    const std::vector<Reading> r = readings(events);
    // Three readings a frame (loop, black target, fade-out) and the last loop reading.
    ASSERT_EQ(r.size() % 3, 1u);
    EXPECT_GE(r.back().value, 300u);
    bool seen[4] = {};  // loop readings 99 and 100, fade-out readings 220 and 221
    int black_readings = 0;
    int fades = 0;
    for (size_t f = 0; f + 1 < r.size(); f += 3) {
        const Reading& loop = r[f];
        const Reading& black = r[f + 1];
        const Reading& out = r[f + 2];
        ASSERT_LT(loop.value, 300u);
        EXPECT_EQ(loop.registers_after, loop.value < 100 ? 256 : 0) << "reading " << loop.value;
        EXPECT_EQ(black.registers_after, 0);
        EXPECT_EQ(out.registers_after, (out.value > 220 ? 256 : 0) + 254) << "reading " << out.value;
        seen[0] |= loop.value == 99;
        seen[1] |= loop.value == 100;
        seen[2] |= out.value == 220;
        seen[3] |= out.value == 221;
        black_readings += black.value == 100 || black.value == 101;
        fades += (loop.registers_after == 256) + (out.registers_after == 510);
    }
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_GT(black_readings, 0) << "the reference machine's frames catch 100 or 101";

    const uint8_t zero[768] = {};
    EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0);
    EXPECT_EQ(std::memcmp(palette.current, zero, 768), 0) << "the fade-out reaches black";
    // Entries 0 and 255 never cycle: only the fades write their registers.
    int outer_writes = 0;
    for (const TraceEvent& e : events) outer_writes += e.kind == TraceKind::Dac && (e.offset == 0 || e.offset == 255);
    EXPECT_EQ(outer_writes, 2 * fades);
}

TEST_F(RotatingTilesScene, EachFrameFadesBeforeItCycles) {
    // Replays the palette work of every frame from its three readings. During the fade-in
    // each entry steps toward its own target before its colour moves down one place; the
    // other order would give different colours.
    for (int i = 0; i < 768; ++i) palette.current[i] = static_cast<uint8_t>(i * 37 % 64);
    std::array<uint8_t, 768> current{}, target{};
    std::memcpy(current.data(), palette.current, 768);
    std::memcpy(target.data(), tile_picture.palette, 768);
    std::vector<uint32_t> reads;
    std::vector<std::array<uint8_t, 768>> at_copy;
    run_watched([] { run_rotating_tiles(tile_picture); },
                [&](const TraceEvent& e) {
                    if (e.kind == TraceKind::TickRead) reads.push_back(e.offset);
                    if (e.kind == TraceKind::ScreenWrite && e.count == 64000) {
                        at_copy.emplace_back();
                        std::memcpy(at_copy.back().data(), palette.current, 768);
                    }
                });
    ASSERT_EQ(reads.size(), 3 * at_copy.size() + 1);
    const auto fade = [&] {
        for (int i = 0; i < 768; ++i) {
            if (current[i] > target[i]) --current[i];
            if (current[i] < target[i]) ++current[i];
        }
    };
    for (size_t k = 0; k < at_copy.size(); ++k) {
        if (reads[3 * k] < 100) fade();
        if (reads[3 * k + 1] == 100 || reads[3 * k + 1] == 101) target.fill(0);
        if (reads[3 * k + 2] > 220) fade();
        std::rotate(current.begin() + 3, current.begin() + 6, current.begin() + 3 * 255);
        ASSERT_EQ(current, at_copy[k]) << "frame " << k << " reading " << reads[3 * k];
    }
}

TEST_F(RotatingTilesScene, BlackTargetOnlyAtReadingsHundredAndHundredOne) {
    for (uint32_t landing : {100u, 101u, 102u}) {
        fresh_machine();
        load_picture(tile_picture, fixture_path(kTilePicture).c_str(), 50, 50);
        // A slow frame: from the first reading of 99 the clock runs on to landing.
        run_with_one_jump([] { run_rotating_tiles(tile_picture); }, 99, landing);
        const uint8_t zero[768] = {};
        if (landing < 102) {
            EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0) << landing;
        } else {
            EXPECT_EQ(std::memcmp(palette.target, tile_picture.palette, 768), 0) << "both readings missed";
        }
    }
}

TEST(RotatingTiles, WarmWithTheGeneratedTilePicture) { expect_warm_with_the_generated_tile(run_rotating_tiles); }

// The turning tiles fade in from black and out to black one step per component and frame;
// with the generated palette no shown frame turns olive (red and green near each other, little
// blue: the mud a yellow passes through when its components fall or rise together).
TEST(RotatingTiles, FadesWithoutTurningOliveWithTheGeneratedTilePicture) {
    fresh_machine();
    load_picture(tile_picture, BINARY_DIR "/data/pal.spr", 50, 50);
    double worst = 0;
    int frames = 0;
    run_watched([&] { run_rotating_tiles(tile_picture); },
                [&](const TraceEvent& e) {
                    if (e.kind != TraceKind::ScreenWrite || e.offset != 0 || e.count != 64000) return;
                    const VgaState& v = machine().vga;
                    int olive = 0;
                    for (uint32_t i = 0; i < e.count; ++i) {
                        const uint8_t* c = v.dac + 3 * v.memory[i];
                        if (c[0] >= 8 && 10 * c[1] >= 7 * c[0] && 20 * c[2] <= 11 * c[1]) ++olive;
                    }
                    worst = std::max(worst, olive / 64000.0);
                    ++frames;
                });
    reset_show();
    ASSERT_GT(frames, 100);
    EXPECT_LT(worst, 0.05) << "the most olive frame";
}
