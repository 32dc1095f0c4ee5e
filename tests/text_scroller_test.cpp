// The text scroller finale: the smoke filter, keyed glyphs, its palette, the glyph sequence and its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "machine/machine.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

// Checks the smoke filter, the keyed glyph drawing and the palette bytes directly, then runs the
// whole finale through record_scene and reads the recorded frames, trace events and DAC writes.
// The scene tests write a small glyph sheet into a folder of their own and point the shared
// machine's data folder at it. Each glyph is a solid block of its own colour, so one pixel per
// frame tells which glyph is up. The frame numbers follow from 30 frames for each glyph before the
// last and 100 closing frames with the last one.
constexpr uint32_t at(int32_t x, int32_t y) { return static_cast<uint32_t>(y * 320 + x); }

// The filter takes 10 from an average of 128 or more, then 1 from whatever is not zero. So 200
// gives 200 - 10 - 1 = 189, 128 gives 117, but 127 only drops to 126, and 0 stays 0 instead of
// wrapping to 255. Only rows 50 to 149 change.
TEST(SmokeFilter, UniformFrameAveragesThenDarkens) {
    const struct {
        uint8_t in, out;
    } cases[] = {{255, 244}, {200, 189}, {128, 117}, {127, 126}, {12, 11}, {1, 0}, {0, 0}};
    auto frame = std::make_unique<FrameBuffer>();
    for (const auto& c : cases) {
        frame->fill(c.in);
        smoke_filter(frame->data());
        // The signed counter covers the 320 x 200 pixels, and ASSERT stops at the first wrong one
        // instead of reporting thousands.
        for (int32_t p = 0; p < 64000; ++p) {
            const bool band = p >= 50 * 320 && p < 150 * 320;
            ASSERT_EQ((*frame)[size_t(p)], band ? c.out : c.in) << int(c.in) << " at " << p;
        }
    }
}

// A pixel at p is read for the results at p, p - 319, p - 320 and p - 321, a quarter each: 200 / 4
// - 1 = 49. The offsets are linear, so at the side edges they cross into a neighbouring row: for
// (0, 100), p - 321 is (319, 98).
TEST(SmokeFilter, LonePixelFeedsItselfAndTheThreeAbove) {
    struct Point {
        int32_t x, y;
    };
    const struct {
        const char* what;
        Point lone;
        std::vector<Point> become_49;
    } cases[] = {
        {"mid band", {100, 120}, {{100, 120}, {99, 119}, {100, 119}, {101, 119}}},
        {"last column wraps", {319, 100}, {{319, 100}, {0, 100}, {318, 99}, {319, 99}}},
        {"first column wraps", {0, 100}, {{0, 100}, {0, 99}, {1, 99}, {319, 98}}},
        {"first row of band", {10, 50}, {{10, 50}}},
        {"row 150 feeds 149", {10, 150}, {{9, 149}, {10, 149}, {11, 149}}},
        {"row 151 feeds the end of 149", {0, 151}, {{319, 149}}},
        {"above the band", {10, 49}, {}},
    };
    auto frame = std::make_unique<FrameBuffer>();
    for (const auto& c : cases) {
        frame->fill(0);
        (*frame)[at(c.lone.x, c.lone.y)] = 200;
        smoke_filter(frame->data());
        FrameBuffer expected{};
        // Rows outside the band are read but not written, so a lone pixel there keeps its 200;
        // inside the band its own place becomes 49.
        if (c.lone.y < 50 || c.lone.y >= 150) expected[at(c.lone.x, c.lone.y)] = 200;
        for (const Point& q : c.become_49) expected[at(q.x, q.y)] = 49;
        for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ((*frame)[p], expected[p]) << c.what << " at " << p;
    }
}

TEST(SmokeFilter, InPlacePassEqualsPassFromACopy) {
    auto frame = std::make_unique<FrameBuffer>();
    // A fixed seed makes the noise the same on each run. The top byte is used because the low bits
    // of such a generator repeat after short periods.
    uint32_t s = 12345;
    for (uint8_t& b : *frame) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    // The filter reads only at p and further on, so a pass in ascending order never meets a value
    // it has already replaced. Run in another order, it would differ from this copy.
    const FrameBuffer before = *frame;
    smoke_filter(frame->data());
    for (uint32_t p = 0; p < 64000; ++p) {
        int32_t n = before[p];
        if (p >= 50 * 320 && p < 150 * 320) {
            n = (before[p + 320] + before[p] + before[p + 319] + before[p + 321]) / 4;
            if (n >= 128) n -= 10;
            if (n != 0) n -= 1;
        }
        ASSERT_EQ((*frame)[p], n) << p;
    }
}

TEST(DrawGlyphKeyed, OffsetsTransparencyWrapAndScreenEnds) {
    GlyphSheet sheet;
    sheet.count = 1;
    // Width 3, height 2, offsets +1 and -1, then the pixels row by row. Drawn at (10, 20), the top
    // left pixel lands on (11, 19), and the zeros let the 99 underneath show.
    sheet.glyphs[0] = Glyph{3, 2, 1, -1, {5, 0, 6, 7, 8, 0}};
    sheet.glyphs[1] = Glyph{1, 1, 0, 0, {9}};  // beyond count
    auto frame = std::make_unique<FrameBuffer>();

    frame->fill(99);
    draw_glyph_keyed(sheet, frame->data(), 0, 10, 20);
    EXPECT_EQ((*frame)[at(11, 19)], 5);
    EXPECT_EQ((*frame)[at(12, 19)], 99);
    EXPECT_EQ((*frame)[at(13, 19)], 6);
    EXPECT_EQ((*frame)[at(11, 20)], 7);
    EXPECT_EQ((*frame)[at(12, 20)], 8);
    EXPECT_EQ((*frame)[at(13, 20)], 99);

    // Columns past the row's end land at the start of the next row.
    frame->fill(0);
    // The first column lands on 319, so the 6, two further on, reaches (1, 20), and the 8 of the
    // next glyph row reaches (0, 21).
    draw_glyph_keyed(sheet, frame->data(), 0, 318, 20);
    EXPECT_EQ((*frame)[at(319, 19)], 5);
    EXPECT_EQ((*frame)[at(1, 20)], 6);
    EXPECT_EQ((*frame)[at(0, 21)], 8);

    // Off the top and bottom: only the pixels inside the frame are stored.
    frame->fill(0);
    // The glyph starts at (-1, -1), so its upper row lies before the frame. Of the lower row, the
    // 7 falls on -1, the 8 on 0, and the last pixel is transparent.
    draw_glyph_keyed(sheet, frame->data(), 0, -2, 0);
    EXPECT_EQ((*frame)[0], 8);
    for (uint32_t p = 1; p < 64000; ++p) ASSERT_EQ((*frame)[p], 0) << p;
    draw_glyph_keyed(sheet, frame->data(), 0, 100, 201);
    // The 5 falls on the very last pixel, 63999; the rest of the glyph would land beyond the
    // frame.
    draw_glyph_keyed(sheet, frame->data(), 0, 318, 200);
    EXPECT_EQ((*frame)[at(319, 199)], 5);

    // Indices outside 0..count - 1 draw nothing.
    frame->fill(0);
    // The slot at index 1 holds a visible pixel, so a check against the array's size instead of
    // count would leave a 9 at (0, 0).
    draw_glyph_keyed(sheet, frame->data(), 1, 0, 0);
    draw_glyph_keyed(sheet, frame->data(), -1, 10, 10);
    for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ((*frame)[p], 0) << p;
}

TEST(ScrollerPalette, RampsFollowTheirLinesAndRunsMeetTheirEnds) {
    auto entry = [](int i) {
        return std::vector<int>{scroller_palette[3 * i], scroller_palette[3 * i + 1], scroller_palette[3 * i + 2]};
    };
    const struct {
        int index, r, g, b;
    } rows[] = {{0, 0, 0, 0},    {16, 11, 2, 2},  {32, 22, 4, 4},   {48, 33, 6, 6},  {64, 44, 8, 8},
                {80, 48, 21, 6}, {96, 51, 33, 4}, {112, 55, 46, 2}, {127, 59, 58, 0}};
    for (const auto& row : rows) EXPECT_EQ(entry(row.index), (std::vector<int>{row.r, row.g, row.b})) << row.index;
    // Between those rows every component stays within one unit of the straight lines
    // (0, 0, 0) - (44, 8, 8) over 0..64 and (44, 8, 8) - (59, 58, 0) over 64..127.
    for (int i = 0; i < 128; ++i) {
        const std::vector<int> e = entry(i);
        const int from[3] = {i <= 64 ? 0 : 44, i <= 64 ? 0 : 8, i <= 64 ? 0 : 8};
        const int to[3] = {i <= 64 ? 44 : 59, i <= 64 ? 8 : 58, i <= 64 ? 8 : 0};
        // Index 64 ends the first line, and the second has 63 steps. For index 80 the fraction is
        // 16 / 63, which gives about (47.8, 20.7, 6.0) against the stored (48, 21, 6).
        const double along = i <= 64 ? i / 64.0 : (i - 64) / 63.0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::abs(e[size_t(k)] - (from[k] + (to[k] - from[k]) * along)), 1.0) << i << " component " << k;
        }
    }
    const struct {
        int index, r, g, b;
    } ends[] = {{128, 0, 0, 0},    {129, 2, 2, 2},    {164, 58, 58, 58}, {165, 61, 56, 56}, {190, 10, 0, 0},
                {191, 4, 4, 0},    {194, 16, 16, 8},  {195, 60, 60, 60}, {198, 62, 59, 59}, {199, 59, 58, 0},
                {209, 28, 20, 0},  {210, 30, 18, 8},  {216, 19, 7, 6},   {217, 63, 63, 0},  {219, 59, 48, 48},
                {220, 55, 55, 36}, {229, 20, 20, 11}, {230, 18, 3, 3},   {232, 59, 59, 38}, {233, 38, 32, 0},
                {236, 61, 61, 0},  {237, 37, 39, 50}, {241, 46, 48, 60}, {242, 7, 6, 17},   {249, 29, 30, 41},
                {250, 0, 0, 0},    {254, 0, 0, 0},    {255, 63, 63, 63}};
    for (const auto& e : ends) EXPECT_EQ(entry(e.index), (std::vector<int>{e.r, e.g, e.b})) << e.index;
    // A VGA DAC component has six bits, so 63 is the brightest value.
    for (uint8_t c : scroller_palette) EXPECT_LE(c, 63);
}

class TextScroller : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder_ =
            std::filesystem::temp_directory_path() / ("scroller_test_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        fresh_machine();
        machine().data_folder = folder_.string();
    }
    void TearDown() override {
        machine().data_folder = ".";
        // The machine is shared between tests, and a key the scene only looked at is still queued
        // here; left there, it would cut short a later sequence.
        machine().keys.clear();
        std::filesystem::remove_all(folder_);
    }

    // Glyph i is a solid 4 x 4 block of colour 130 + i at (160, 130 + y_offset); the
    // default puts it below the smoke.
    void write_blocks(int32_t n, int32_t y_offset = 30) {
        std::vector<uint8_t> file;
        // Words go out low byte first, and negative offsets as two's complement: -30 becomes E2
        // FF. The colour must fit a byte, so n can be at most 126.
        auto put16 = [&](int32_t v) {
            file.push_back(static_cast<uint8_t>(v & 0xFF));
            file.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        };
        put16(n);
        for (int32_t i = 0; i < n; ++i) {
            put16(4);
            put16(4);
            put16(0);
            put16(y_offset);
            file.insert(file.end(), 16, static_cast<uint8_t>(130 + i));
        }
        // The temporary stream closes at the end of this statement, so the sheet is complete on
        // disk before the scene opens it.
        std::ofstream((folder_ / "text.spr").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    // The colour at the glyphs' spot in each frame shown.
    static std::vector<int> glyph_spot(const SceneRecord& r) {
        // With the default offset the block covers rows 160 to 163, which the smoke never touches.
        // Its colour therefore stays after drawing stops, until the next glyph covers it, and the
        // runs are longer than the 20 frames that draw.
        std::vector<int> out;
        for (const SceneRecord::Frame& f : r.frames) out.push_back(f.screen[at(161, 161)]);
        return out;
    }

    static std::vector<int> expected_spots(const std::vector<std::pair<int, int>>& runs) {
        std::vector<int> out;
        for (const auto& [frames, colour] : runs) out.insert(out.end(), size_t(frames), colour);
        return out;
    }

    static int key_tests(const SceneRecord& r) {
        int n = 0;
        for (const TraceEvent& e : r.events) n += e.kind == TraceKind::KeyTest;
        return n;
    }

    std::filesystem::path folder_;
};

TEST_F(TextScroller, FramesShownForEachGlyphCount) {
    for (int32_t n : {1, 2, 4}) {
        fresh_machine();
        write_blocks(n);
        const SceneRecord r = record_scene(run_text_scroller);
        // For four glyphs that is 3 x 30 + 100 = 190 frames. The last glyph has no 30 frames of
        // its own and no key test, so a single glyph gives just the closing.
        ASSERT_EQ(r.frames.size(), size_t(30 * (n - 1) + 100)) << n;
        std::vector<std::pair<int, int>> runs;
        for (int32_t i = 0; i < n - 1; ++i) runs.push_back({30, 130 + i});
        runs.push_back({100, 130 + n - 1});
        EXPECT_EQ(glyph_spot(r), expected_spots(runs)) << n;
        EXPECT_EQ(key_tests(r), n - 1) << n;
    }
}

TEST_F(TextScroller, SmokePassComesBeforeTheGlyphIsDrawn) {
    // Both glyphs in the smoke band, at rows 100..103.
    write_blocks(2, -30);
    const SceneRecord r = record_scene(run_text_scroller);
    ASSERT_EQ(r.frames.size(), 130u);
    // One pass leaves (130 + 0 + 130 + 130) / 4 - 1 = 96 above the glyph; once the glyph is
    // no longer drawn its pixel becomes (4 x 130) / 4 - 11 = 119. Drawn before the pass,
    // frame 0 would already show both.
    const struct {
        size_t frame;
        int above, glyph;  // at (161, 99) and (161, 100)
    } cases[] = {
        {0, 0, 130},     // a pass over black, then glyph 0
        {1, 96, 130},    // the glyph drawn over its own smoke
        {19, 126, 130},  // the last frame that draws glyph 0
        {20, 118, 119},  // no draw
        {49, 118, 131},  // the last frame of the closing that draws the last glyph
        {50, 126, 120},
    };
    // The pixel above swings between two values while glyph 0 is drawn: (118 + 3 x 130) / 4 - 1 =
    // 126, then (126 + 3 x 130) / 4 = 129, which loses 11 and gives 118. Adding or dropping a pass
    // would swap the two.
    for (const auto& c : cases) {
        EXPECT_EQ(r.frames[c.frame].screen[at(161, 99)], c.above) << "frame " << c.frame;
        EXPECT_EQ(r.frames[c.frame].screen[at(161, 100)], c.glyph) << "frame " << c.frame;
    }
}

// The folder holds no text.spr. The scene must still run its closing of 100 frames, with no glyph
// to draw and no key to test.
TEST_F(TextScroller, WithoutASheetShowsHundredBlackFrames) {
    const SceneRecord r = record_scene(run_text_scroller);
    ASSERT_EQ(r.frames.size(), 100u);
    for (const SceneRecord::Frame& f : r.frames) {
        for (uint8_t b : f.screen) ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(key_tests(r), 0);
}

TEST_F(TextScroller, WaitingKeyEndsSequenceAfterFirstGlyph) {
    write_blocks(4);
    // The key is waiting before the scene starts, yet glyph 0 keeps its 30 frames because the test
    // comes after them. Glyphs 1 and 2 are skipped, and the closing shows the last one, colour
    // 133.
    machine().keys.push(0x1C0D);
    const SceneRecord r = record_scene(run_text_scroller);
    ASSERT_EQ(r.frames.size(), 130u);
    EXPECT_EQ(glyph_spot(r), expected_spots({{30, 130}, {100, 133}}));
    EXPECT_EQ(key_tests(r), 1);
    // The scene only tests for the key and must leave it in the queue.
    EXPECT_TRUE(machine().keys.waiting());
}

TEST_F(TextScroller, ClosingFadesTheMusicFromFrame20) {
    write_blocks(2);
    const SceneRecord r = record_scene(run_text_scroller);
    ASSERT_EQ(r.frames.size(), 130u);
    std::vector<const TraceEvent*> volumes;
    for (const TraceEvent& e : r.events) {
        if (e.kind == TraceKind::Volume) volumes.push_back(&e);
    }
    ASSERT_EQ(volumes.size(), 80u);
    for (int f = 20; f < 100; ++f) {
        // Volume events start at closing frame 20, hence f - 20; the closing itself starts at
        // recorded frame 30, after glyph 0. The integer division rounds down: for f = 20, 192 x 20
        // / 99 is 38, which leaves 154.
        const TraceEvent& v = *volumes[size_t(f - 20)];
        EXPECT_EQ(v.offset, uint32_t(192 - 192 * f / 99)) << f;
        // Set before the closing frame f is shown, after frame f - 1.
        EXPECT_GT(v.time, r.frames[size_t(30 + f - 1)].time) << f;
        EXPECT_LE(v.time, r.frames[size_t(30 + f)].time) << f;
    }
    EXPECT_EQ(volumes.front()->offset, 154u);
    EXPECT_EQ(volumes[1]->offset, 152u);
    EXPECT_EQ(volumes[30]->offset, 96u);
    EXPECT_EQ(volumes[78]->offset, 2u);
    EXPECT_EQ(volumes.back()->offset, 0u);
}

TEST_F(TextScroller, SetsMode13hAndItsPaletteThenLeavesInTextMode) {
    write_blocks(2);
    // Gives the palette object colours other than the scene's, so the matches below must come from
    // the scene itself.
    palette.fill_target(0, 256, 1, 2, 3);
    const SceneRecord r = record_scene(run_text_scroller);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front().kind, TraceKind::Mode);
    EXPECT_EQ(r.events.front().offset, kMode13h);
    EXPECT_EQ(r.events.back().kind, TraceKind::Mode);
    EXPECT_EQ(r.events.back().offset, kModeText);
    EXPECT_EQ(machine().vga.mode, kModeText);
    // Exactly 256 writes, in index order, mean the palette is set once and in full, with no fade
    // in or out.
    ASSERT_EQ(r.dac.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r.dac[size_t(i)].index, i);
        EXPECT_EQ(r.dac[size_t(i)].r, scroller_palette[3 * i]);
        EXPECT_EQ(r.dac[size_t(i)].g, scroller_palette[3 * i + 1]);
        EXPECT_EQ(r.dac[size_t(i)].b, scroller_palette[3 * i + 2]);
    }
    for (int i = 0; i < 768; ++i) EXPECT_EQ(palette.current[i], scroller_palette[i]);
}

}  // namespace
