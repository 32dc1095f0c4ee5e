// Tests of the rotating tiles, the low-resolution fire and the plasma tiles.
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
#include "test_files.h"
#include "scenes/scenes.h"

namespace {

constexpr int32_t kTile = 40;
const char* const kTilePicture = "pcx/plasma-50x50.pcx";

// Runs a scene with every landed operation passed to hook (which may move the clock)
// and returns the operations.
std::vector<TraceEvent> run_watched(const std::function<void()>& scene,
                                    const std::function<void(const TraceEvent&)>& hook = {}) {
    std::vector<TraceEvent> events;
    machine().trace = [&](const TraceEvent& e) {
        events.push_back(e);
        if (hook) hook(e);
    };
    scene();
    machine().trace = nullptr;
    return events;
}

// One tick-clock reading and the colour registers written after it, up to the next reading.
struct Reading {
    uint32_t value;
    int registers_after;
};

std::vector<Reading> readings(const std::vector<TraceEvent>& events) {
    std::vector<Reading> out;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::TickRead) out.push_back({e.offset, 0});
        if (e.kind == TraceKind::Dac && !out.empty()) ++out.back().registers_after;
    }
    return out;
}

// From inside a trace hook: moves the clock so that the next reading gives value.
void jump_to_reading(uint32_t value) {
    Machine& m = machine();
    const uint64_t tick = value - m.tick_value + ticks_until(m.tick_stored_at);
    m.now = std::max(m.now, tick_time(tick));
}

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

// --- Rotating tiles -------------------------------------------------------------------

struct RotationCase {
    int32_t angle;
    // Source (row, column) for destination (r, q), or -1 where nothing is written.
    std::function<std::array<int32_t, 2>(int32_t, int32_t)> source_of;
};

TEST(RotatingTiles, RotateTileQuarterTurnsAndTheirUnwrittenEdges) {
    const RotationCase cases[] = {
        {0, [](int32_t r, int32_t q) { return std::array<int32_t, 2>{r, q}; }},
        {90, [](int32_t r, int32_t q) { return r == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{q, 40 - r}; }},
        {180,
         [](int32_t r, int32_t q) {
             return r == 0 || q == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{40 - r, 40 - q};
         }},
        {270, [](int32_t r, int32_t q) { return q == 0 ? std::array<int32_t, 2>{-1, -1} : std::array<int32_t, 2>{40 - q, r}; }},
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
        {20, 19, 20, 20},  // x = -1: (-90) / 127 is 0
        {20, 21, 20, 20},
        {19, 20, 20, 20},
        {18, 19, 18, 20},  // sy = 20 + (-270) / 127 = 18
        {30, 10, 20, 6},   // sx = 20 + (-1800) / 127 = 6
        {25, 12, 18, 11},  // sx = 20 + (-1170) / 127, sy = 20 + (-270) / 127
        {10, 30, 20, 34},
        {0, 0, -1, -1},    // sy = 20 + (-3600) / 127 = -8
        {39, 39, -1, -1},  // sy = 46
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
                ASSERT_EQ(screen[y * 320 + x], screen[(y % 40) * 320 + x % 80]) << "frame " << f << " at " << x << "," << y;
            }
        }
    }
    // The first frames copy the square unchanged.
    for (int32_t p = 0; p < kTile * kTile; ++p) ASSERT_EQ(record.frames[0].screen[(p / kTile) * 320 + p % kTile], square[p]);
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
    run_watched([] { run_rotating_tiles(tile_picture); }, [&](const TraceEvent& e) {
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
        bool jumped = false;
        // A slow frame: from the first reading of 99 the clock runs on to landing.
        run_watched([] { run_rotating_tiles(tile_picture); },
                    [&](const TraceEvent& e) {
                        if (e.kind == TraceKind::TickRead && e.offset == 99 && !jumped) {
                            jumped = true;
                            jump_to_reading(landing);
                        }
                    });
        const uint8_t zero[768] = {};
        if (landing < 102) {
            EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0) << landing;
        } else {
            EXPECT_EQ(std::memcmp(palette.target, tile_picture.palette, 768), 0) << "both readings missed";
        }
    }
}

// --- Low-resolution fire --------------------------------------------------------------

namespace {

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
        f.bytes[0] = c.above;    // the margin above column 0
        f.bytes[79] = c.left;    // the margin's last byte is the first cell's left neighbour
        f.at(1, 0) = c.below;
        f.at(0, 1) = c.right;
        fire_step(f.cells(), 80, 100, 4);
        EXPECT_EQ(f.at(0, 0), c.expected) << int(c.above) << " " << int(c.left) << " " << int(c.below) << " " << int(c.right);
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
        ASSERT_NE(tile_picture.palette[3 * 255] | tile_picture.palette[3 * 255 + 1] | tile_picture.palette[3 * 255 + 2], 0);
    }
    void TearDown() override { reset_show(); }
};

TEST_F(LowResFireScene, ShowsFieldRowsTenToEightyNineOnTheCoarseScreen) {
    Field replay;
    int copies = 0;
    bool coarse_at_every_copy = true;
    std::vector<uint8_t> mismatches;
    const std::vector<TraceEvent> events = run_watched([] { run_low_res_fire(tile_picture); }, [&](const TraceEvent& e) {
        if (e.kind != TraceKind::ScreenWrite || e.count != 6400) return;
        ++copies;
        coarse_at_every_copy &= vga_mode_byte(machine().vga) == 0x80;
        if (copies > 40) return;
        fire_step(replay.cells(), 80, 100, 4);
        const uint8_t* shown = machine().vga.memory;
        if (!std::equal(shown, shown + 6400, replay.cells() + 800)) mismatches.push_back(static_cast<uint8_t>(copies));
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

// With the tile picture make-assets draws, both scenes that use it are warm: the fire burns
// red and yellow, not blue, and the turning tile glows in the same colours.
TEST(TilePictureScenes, BurnWarmWithTheGeneratedTilePicture) {
    struct Case {
        const char* scene;
        void (*run)(Picture&);
    };
    const Case cases[] = {{"rotating tiles", run_rotating_tiles}, {"low-res fire", run_low_res_fire}};
    for (const Case& c : cases) {
        fresh_machine();
        load_picture(tile_picture, BINARY_DIR "/data/pal.spr", 50, 50);
        uint64_t red = 0, blue = 0, cells = 0;
        run_watched([&] { c.run(tile_picture); }, [&](const TraceEvent& e) {
            if (e.kind != TraceKind::ScreenWrite || e.offset != 0 || (e.count != 6400 && e.count != 64000)) return;
            const VgaState& v = machine().vga;
            for (uint32_t i = 0; i < e.count; ++i) {
                red += v.dac[3 * v.memory[i]];
                blue += v.dac[3 * v.memory[i] + 2];
            }
            cells += e.count;
        });
        reset_show();
        ASSERT_GT(cells, 0u) << c.scene;
        EXPECT_GE(2 * red, 3 * blue) << c.scene;
        EXPECT_GT(red, 16 * cells) << c.scene << ": mean red of 63 " << double(red) / double(cells);
    }
}

// The turning tiles fade in from black and out to black one step per component and frame;
// with the generated palette no shown frame turns olive (red and green near each other, little
// blue: the mud a yellow passes through when its components fall or rise together).
TEST(TilePictureScenes, TilesFadeWithoutTurningOlive) {
    fresh_machine();
    load_picture(tile_picture, BINARY_DIR "/data/pal.spr", 50, 50);
    double worst = 0;
    int frames = 0;
    run_watched([&] { run_rotating_tiles(tile_picture); }, [&](const TraceEvent& e) {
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

// --- Plasma tiles ---------------------------------------------------------------------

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
    EXPECT_EQ(first[0], 120);
    EXPECT_EQ(first[1], 127);
    EXPECT_EQ(first[64], 122);
    uint8_t highest = *std::max_element(first.begin(), first.end());
    for (int f = 1; f < 256; ++f) {
        render_plasma_tile(tile.data(), 64, 50, 1, 3, 5, 7);
        highest = std::max(highest, *std::max_element(tile.begin(), tile.end()));
        if (f == 128) half = tile;
        // A row term plus a column term.
        const int32_t x = f % 64, y = f % 50;
        ASSERT_EQ(tile[y * 64 + x], plasma_wave[(f + y) & 255] + plasma_wave[(3 * y - 2 * f) & 255] +
                                        plasma_wave[(5 * x + 3 * f) & 255] + plasma_wave[(7 * x - 4 * f) & 255])
            << "frame " << f;
    }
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
    void TearDown() override { reset_show(); }
};

TEST_F(PlasmaTilesScene, TwentyCopiesStraightOntoTheScreen) {
    std::vector<uint8_t> after_first_frame;
    std::vector<uint32_t> first_offsets;
    run_watched([] { run_plasma_tiles(); }, [&](const TraceEvent& e) {
        if (e.kind != TraceKind::ScreenWrite || first_offsets.size() == 20) return;
        first_offsets.push_back(e.offset);
        if (first_offsets.size() == 20) {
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
    ASSERT_EQ(r.size() % 3, 1u);
    EXPECT_GE(r.back().value, 350u);
    bool seen[4] = {};  // loop readings 79 and 80, fade-out readings 270 and 271
    int black_readings = 0;
    for (size_t f = 0; f + 1 < r.size(); f += 3) {
        ASSERT_LT(r[f].value, 350u);
        EXPECT_EQ(r[f].registers_after, r[f].value < 80 ? 256 : 0) << "reading " << r[f].value;
        EXPECT_EQ(r[f + 1].registers_after, 0);
        EXPECT_EQ(r[f + 2].registers_after, r[f + 2].value > 270 ? 256 : 0) << "reading " << r[f + 2].value;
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
        fresh_machine();
        bool jumped = false;
        run_watched([] { run_plasma_tiles(); }, [&](const TraceEvent& e) {
            if (e.kind == TraceKind::TickRead && e.offset == 199 && !jumped) {
                jumped = true;
                jump_to_reading(landing);
            }
        });
        const uint8_t zero[768] = {};
        if (landing < 202) {
            EXPECT_EQ(std::memcmp(palette.target, zero, 768), 0) << landing;
        } else {
            EXPECT_EQ(std::memcmp(palette.target, plasma_palette, 768), 0) << "both readings missed";
            EXPECT_EQ(std::memcmp(palette.current, plasma_palette, 768), 0) << "the last phase changes nothing";
        }
    }
}
