// Tests of the glyph sheet loader: counts, signed numbers, entry layout, cut and oversized files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put_entry(Bytes& out, int32_t w, int32_t h, int32_t xo, int32_t yo, const Bytes& pixels) {
    put16(out, w);
    put16(out, h);
    put16(out, xo);
    put16(out, yo);
    out.insert(out.end(), pixels.begin(), pixels.end());
}

class GlyphSheetFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("glyph_sheet_test_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const Bytes& bytes) {
        const std::string path = (folder_ / "text.spr").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void load(GlyphSheet& sheet, const Bytes& bytes) { load_glyph_sheet(sheet, write(bytes).c_str()); }

    std::filesystem::path folder_;
};

TEST_F(GlyphSheetFile, TwoByteZeroCountGivesEmptySheet) {
    GlyphSheet sheet;
    load(sheet, {0x00, 0x00});
    EXPECT_EQ(sheet.count, 0);
    EXPECT_TRUE(sheet.glyphs[0].pixels.empty());
}

TEST_F(GlyphSheetFile, TwoGlyphFileOf23Bytes) {
    Bytes file;
    put16(file, 2);
    put_entry(file, 2, 1, 3, -4, {7, 0});
    ASSERT_EQ(file.size(), 12u);  // the second entry starts here
    put_entry(file, 1, 3, -5, 6, {9, 10, 11});
    ASSERT_EQ(file.size(), 23u);

    GlyphSheet sheet;
    load(sheet, file);
    ASSERT_EQ(sheet.count, 2);
    const Glyph& a = sheet.glyphs[0];
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(a.height, 1);
    EXPECT_EQ(a.x_offset, 3);
    EXPECT_EQ(a.y_offset, -4);
    EXPECT_EQ(a.pixels, (Bytes{7, 0}));
    const Glyph& b = sheet.glyphs[1];
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.x_offset, -5);
    EXPECT_EQ(b.y_offset, 6);
    EXPECT_EQ(b.pixels, (Bytes{9, 10, 11}));
    EXPECT_TRUE(sheet.glyphs[2].pixels.empty());
}

TEST_F(GlyphSheetFile, ZeroWidthOrHeightTakesEightBytes) {
    Bytes file;
    put16(file, 3);
    put_entry(file, 0, 5, 1, 1, {});
    put_entry(file, 4, 0, 2, 2, {});
    put_entry(file, 1, 1, 3, 3, {42});

    GlyphSheet sheet;
    load(sheet, file);
    ASSERT_EQ(sheet.count, 3);
    EXPECT_EQ(sheet.glyphs[0].height, 5);
    EXPECT_TRUE(sheet.glyphs[0].pixels.empty());
    EXPECT_EQ(sheet.glyphs[1].width, 4);
    EXPECT_TRUE(sheet.glyphs[1].pixels.empty());
    EXPECT_EQ(sheet.glyphs[2].x_offset, 3);
    EXPECT_EQ(sheet.glyphs[2].pixels, (Bytes{42}));
}

TEST_F(GlyphSheetFile, NumbersAreSignedSixteenBit) {
    GlyphSheet sheet;
    load(sheet, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80});
    ASSERT_EQ(sheet.count, 1);
    EXPECT_EQ(sheet.glyphs[0].x_offset, -1);
    EXPECT_EQ(sheet.glyphs[0].y_offset, -32768);
}

TEST_F(GlyphSheetFile, CountAboveLimitReadsFirst128) {
    for (int32_t declared : {129, 200, 32767}) {
        Bytes file;
        put16(file, declared);
        for (int32_t i = 0; i < 130; ++i) put_entry(file, 1, 1, i, 0, {static_cast<uint8_t>(i)});

        GlyphSheet sheet;
        load(sheet, file);
        ASSERT_EQ(sheet.count, 128) << declared;
        EXPECT_EQ(sheet.glyphs[127].x_offset, 127);
        EXPECT_EQ(sheet.glyphs[127].pixels, (Bytes{127}));
    }
}

TEST_F(GlyphSheetFile, NegativeCountGivesEmptySheet) {
    for (int32_t declared : {-1, -32768}) {
        Bytes file;
        put16(file, declared);
        put_entry(file, 1, 1, 0, 0, {5});

        GlyphSheet sheet;
        load(sheet, file);
        EXPECT_EQ(sheet.count, 0) << declared;
        EXPECT_TRUE(sheet.glyphs[0].pixels.empty());
    }
}

// Every slot below count holds width x height pixels; a bad entry ends the sheet and
// its slot stays empty.
TEST_F(GlyphSheetFile, BadEntryEndsSheetAfterWholeEntries) {
    struct Case {
        const char* what;
        Bytes bad_entry;
        bool at_end;  // a cut entry only ends the file
    };
    Bytes negative_both;
    put_entry(negative_both, -1, -1, 0, 0, {1, 2, 3});  // -1 x -1 would claim one pixel
    Bytes negative_width;
    put_entry(negative_width, -2, 3, 0, 0, {1, 2, 3, 4, 5, 6});
    Bytes pixels_short;
    put_entry(pixels_short, 3, 3, 0, 0, {1, 2, 3, 4});
    Bytes oversized;
    put_entry(oversized, 32767, 32767, 0, 0, {1, 2, 3, 4});
    Bytes header_short;
    put16(header_short, 1);
    put16(header_short, 1);
    put16(header_short, 0);
    const Case cases[] = {{"a whole third entry", {}, false},
                          {"header cut short", header_short, true},
                          {"pixels cut short", pixels_short, true},
                          {"more pixels than the file holds", oversized, false},
                          {"negative width and height", negative_both, false},
                          {"negative width", negative_width, false}};
    for (const Case& c : cases) {
        Bytes file;
        put16(file, 4);
        put_entry(file, 2, 2, 1, 1, {1, 2, 3, 4});
        put_entry(file, 1, 2, 2, 2, {5, 6});
        file.insert(file.end(), c.bad_entry.begin(), c.bad_entry.end());
        if (!c.at_end) put_entry(file, 1, 1, 3, 3, {7});

        GlyphSheet sheet;
        load(sheet, file);
        EXPECT_EQ(sheet.count, c.bad_entry.empty() ? 3 : 2) << c.what;
        EXPECT_EQ(sheet.glyphs[1].pixels, (Bytes{5, 6})) << c.what;
        for (int32_t i = 0; i < sheet.count; ++i) {
            const Glyph& g = sheet.glyphs[i];
            EXPECT_EQ(g.pixels.size(), size_t(g.width) * size_t(g.height)) << c.what;
        }
        if (!c.bad_entry.empty()) {
            EXPECT_EQ(sheet.glyphs[2].width, 0) << c.what;
            EXPECT_TRUE(sheet.glyphs[2].pixels.empty()) << c.what;
        }
    }
}

TEST_F(GlyphSheetFile, UnreadableFileLeavesSheetUnchanged) {
    GlyphSheet sheet;
    sheet.count = 1;
    sheet.glyphs[0].width = 1;
    sheet.glyphs[0].height = 1;
    sheet.glyphs[0].pixels = {9};

    load_glyph_sheet(sheet, (folder_ / "missing.spr").string().c_str());
    EXPECT_EQ(sheet.count, 1);

    // A folder under the name is no file.
    std::filesystem::create_directories(folder_ / "dir.spr");
    load_glyph_sheet(sheet, (folder_ / "dir.spr").string().c_str());
    EXPECT_EQ(sheet.count, 1);

    for (const Bytes& too_short : {Bytes{}, Bytes{0x01}}) {
        load(sheet, too_short);
        EXPECT_EQ(sheet.count, 1);
    }
    EXPECT_EQ(sheet.glyphs[0].pixels, (Bytes{9}));
}

// Run under AddressSanitizer these show any leak or double release.
TEST_F(GlyphSheetFile, DestroyingReleasesEverySlot) {
    { GlyphSheet never_loaded; }

    Bytes file;
    put16(file, 3);
    for (int32_t i = 0; i < 3; ++i) put_entry(file, 4, 4, 0, 0, Bytes(16, static_cast<uint8_t>(i + 1)));
    auto sheet = std::make_unique<GlyphSheet>();
    load(*sheet, file);
    ASSERT_EQ(sheet->count, 3);
    sheet->glyphs[100].pixels.assign(10, 1);  // a slot beyond count that holds pixels
    sheet.reset();
}

}  // namespace
