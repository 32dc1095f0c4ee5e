// The generated pictures and glyphs: round trips through the show's loaders and an independent
// decoder, identical output on every run, and the constraints the scenes put on each file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "art.h"
#include "assets/assets.h"
#include "generators.h"
#include "pcx_writer.h"
#include "platform/frame.h"
#include "scenes/scenes.h"
#include "test_files.h"

namespace {

// One in-memory run of the generators, kept to compare with the files that write_pictures makes in
// a run of its own. Members are initialised in the order they are declared, so ruvo has to stay
// above logo, whose drawing takes ruvo's finished palette.
struct Drawn {
    Art ruvo = draw_ruvo();
    Art inner = draw_inner();
    Art logo = draw_logo(ruvo.palette);
    Art tile = draw_tile();
    std::vector<Glyph> glyphs = draw_glyphs();
};

// The files are written and the pictures drawn once for the whole suite, and the tests share both
// through static members. Tests must leave the generated files and the drawings as they are; the
// one extra output, the decoder's .rgb files, gets names of its own.
class AssetsPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        // The result is only stored here; the round-trip test asserts it, so a failed write shows
        // up there by name.
        written = write_pictures(folder->path.string(), false);
        drawn = new Drawn;
    }
    static void TearDownTestSuite() {
        delete drawn;
        delete folder;
        drawn = nullptr;
        folder = nullptr;
    }
    static TempFolder* folder;
    static Drawn* drawn;
    static bool written;
};

TempFolder* AssetsPictures::folder = nullptr;
Drawn* AssetsPictures::drawn = nullptr;
bool AssetsPictures::written = false;

struct PictureCase {
    const char* file;
    int32_t width, height;
    // A pointer to member lets this constant table name a picture before any Drawn exists; a test
    // resolves it with (*drawn).*(c.art).
    const Art Drawn::*art;
};

// A row added here is picked up by the four tests that loop over the table: round trip, header,
// independent decoder and identical bytes.
const PictureCase picture_cases[] = {
    {"ruvo.spr", 320, 400, &Drawn::ruvo},
    {"ruvoin.spr", 320, 200, &Drawn::inner},
    {"velk.spr", 320, 200, &Drawn::logo},
    {"pal.spr", 50, 50, &Drawn::tile},
};

Rgb entry(const Palette6& p, int32_t i) { return colour_of(p, i); }

TEST_F(AssetsPictures, PicturesRoundTripThroughTheLoader) {
    ASSERT_TRUE(written);
    for (const PictureCase& c : picture_cases) {
        SCOPED_TRACE(c.file);
        const Art& art = (*drawn).*(c.art);
        ASSERT_EQ(art.width, c.width);
        ASSERT_EQ(art.height, c.height);
        // The sizes are asserted before any contents, because the palette and pixel comparisons
        // mean nothing for a picture of the wrong shape.
        ASSERT_EQ(art.pixels.size(), static_cast<size_t>(c.width * c.height));
        Picture picture;
        load_picture(picture, folder->file(c.file).c_str(), c.width, c.height);
        ASSERT_EQ(picture.pixels.size(), art.pixels.size());
        EXPECT_TRUE(picture.pixels == art.pixels);
        // 256 entries of three bytes. Values stay in the 6-bit range 0 to 63, and the loader must
        // give back exactly these although the file stores them widened to 8 bits.
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_LE(art.palette[i], 63);
            ASSERT_EQ(picture.palette[i], art.palette[i]) << "palette byte " << i;
        }
    }
}

TEST_F(AssetsPictures, PictureFilesHaveAStandardHeaderAndEndInTheMarkedPalette) {
    for (const PictureCase& c : picture_cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> f = read_bytes(folder->file(c.file));
        // 128 header bytes, the marker byte and 768 palette bytes, plus at least one byte of body.
        // Asserted first, since the fixed header offsets and f.size() - 769 below rely on it.
        ASSERT_GT(f.size(), 128u + 769u);
        // The PCX signature, then version 5, run-length coding and 8 bits per pixel.
        EXPECT_EQ(f[0], 10);
        EXPECT_EQ(f[1], 5);
        EXPECT_EQ(f[2], 1);
        EXPECT_EQ(f[3], 8);
        // The header stores the last column and row, not the size, low byte first: a width of 320
        // is held as 319, or 0x3F 0x01.
        EXPECT_EQ(f[8] | (f[9] << 8), c.width - 1);
        EXPECT_EQ(f[10] | (f[11] << 8), c.height - 1);
        // One colour plane, so a coded line is as many bytes long as the picture is wide.
        EXPECT_EQ(f[65], 1);
        EXPECT_EQ(f[66] | (f[67] << 8), c.width);
        EXPECT_EQ(f[f.size() - 769], 0x0C);
        // The body holds exactly width x height pixels: decoding it ends at the marker.
        size_t k = 128;
        int64_t n = 0;
        while (n < int64_t{c.width} * c.height) {
            uint8_t b = f[k++];
            // With both top bits set, the low six are a run length and the next byte is the
            // colour, so 0xC5 9 means five pixels of 9. Any other byte is one pixel. A run that
            // overshoots the last pixel leaves n above the total and fails the check below.
            if ((b & 0xC0) == 0xC0) {
                n += b & 0x3F;
                ++k;
            } else {
                ++n;
            }
        }
        EXPECT_EQ(n, int64_t{c.width} * c.height);
        EXPECT_EQ(k, f.size() - 769);
    }
}

TEST_F(AssetsPictures, AnIndependentDecoderSeesTheSameColours) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick convert not found";
    for (const PictureCase& c : picture_cases) {
        SCOPED_TRACE(c.file);
        const Art& art = (*drawn).*(c.art);
        std::string out = folder->file(std::string(c.file) + ".rgb");
        // The pcx: prefix names the format, which the .spr ending does not tell; rgb: asks for
        // bare bytes, three to a pixel, with no header to skip.
        std::string cmd = "convert 'pcx:" + folder->file(c.file) + "' -depth 8 'rgb:" + out + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<uint8_t> rgb = read_bytes(out);
        ASSERT_EQ(rgb.size(), art.pixels.size() * 3);
        // Mismatches are counted and reported once, as a single wrong palette entry could
        // otherwise fail at thousands of pixels.
        size_t mismatches = 0;
        for (size_t i = 0; i < art.pixels.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                // The expected 8-bit value repeats the top bits at the bottom, so the full range
                // is reached: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
                uint8_t v = art.palette[art.pixels[i] * 3u + k];
                if (rgb[i * 3 + k] != static_cast<uint8_t>((v << 2) | (v >> 4))) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(AssetsPictures, GlyphSheetRoundTripsThroughTheLoader) {
    GlyphSheet sheet;
    load_glyph_sheet(sheet, folder->file("text.spr").c_str());
    // Asserted before the loop, which uses the sheet's count to index the drawn glyphs.
    ASSERT_EQ(sheet.count, static_cast<int32_t>(drawn->glyphs.size()));
    for (int32_t i = 0; i < sheet.count; ++i) {
        const Glyph& g = drawn->glyphs[static_cast<size_t>(i)];
        EXPECT_EQ(sheet.glyphs[i].width, g.width);
        EXPECT_EQ(sheet.glyphs[i].height, g.height);
        EXPECT_EQ(sheet.glyphs[i].x_offset, g.x_offset);
        EXPECT_EQ(sheet.glyphs[i].y_offset, g.y_offset);
        EXPECT_TRUE(sheet.glyphs[i].pixels == g.pixels) << "glyph " << i;
    }
}

// The files and the drawings come from two separate runs of the generators.
TEST_F(AssetsPictures, EveryRunWritesTheSameBytes) {
    for (const PictureCase& c : picture_cases) {
        SCOPED_TRACE(c.file);
        const Art& art = (*drawn).*(c.art);
        EXPECT_TRUE(read_bytes(folder->file(c.file)) == encode_pcx(art.width, art.height, art.pixels, art.palette));
    }
    EXPECT_TRUE(read_bytes(folder->file("text.spr")) == encode_glyph_sheet(drawn->glyphs));
}

TEST_F(AssetsPictures, WritingIntoAMissingFolderFails) {
    EXPECT_FALSE(write_pictures(folder->file("no/such/folder"), false));
}

TEST_F(AssetsPictures, NightSceneLeavesThePulseColourAloneAndSurvivesTheFlash) {
    const Art& ruvo = drawn->ruvo;
    bool used[256] = {};
    for (uint8_t v : ruvo.pixels) used[v] = true;
    EXPECT_FALSE(used[255]);
    // Only entries that some pixel uses are held to the limits, which leave 10 steps of red and
    // green and 20 of blue below the top value 63. Entry 0 is not checked.
    for (int32_t i = 1; i < 255; ++i) {
        if (!used[i]) continue;
        Rgb c = entry(ruvo.palette, i);
        EXPECT_LE(c.r, 53) << "entry " << i;
        EXPECT_LE(c.g, 53) << "entry " << i;
        EXPECT_LE(c.b, 43) << "entry " << i;
    }
}

// The screen is 320 x 200 shown at 4:3, so a pixel shows 1.2 times taller than wide: the moon,
// found in the written file by its colours, is as wide as it is high on the screen, and a disc.
TEST_F(AssetsPictures, MoonIsRoundOnTheScreen) {
    Picture ruvo;
    load_picture(ruvo, folder->file("ruvo.spr").c_str(), 320, 400);
    ASSERT_EQ(ruvo.pixels.size(), 320u * 400u);
    const Ramp moon = ruvo_colours::moon;
    // The bounds start inside out, so the first moon pixel sets all four. A pixel elsewhere in the
    // picture that used a moon colour would stretch the box and fail the shape checks.
    int32_t left = 320, right = -1, top = 400, bottom = -1, count = 0;
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            const int32_t v = ruvo.pixels[static_cast<size_t>(y * 320 + x)];
            if (v < moon.start || v >= moon.start + moon.count) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            ++count;
        }
    }
    ASSERT_GT(count, 0) << "no moon";
    // Both ends count, hence the + 1. A moon 60 wide and 50 rows high shows 50 * 1.2 = 60 high, a
    // ratio of 1; with 52 rows it would be 1.04 and fail.
    const double width = right - left + 1, shown_height = (bottom - top + 1) * 1.2;
    EXPECT_GE(width, 30) << "a moon that can be seen";
    EXPECT_NEAR(shown_height / width, 1.0, 0.02) << width << " wide, " << bottom - top + 1 << " rows";
    // A disc fills pi/4 of its box; a box or a ring would not.
    EXPECT_NEAR(count / (width * (bottom - top + 1)), 3.14159 / 4, 0.03);
}

TEST_F(AssetsPictures, LogoIsTransparentAroundAndOutlinedInThePulseColour) {
    const Art& logo = drawn->logo;
    int64_t outline = 0, transparent = 0;
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            uint8_t v = logo.pixels[static_cast<size_t>(y * 320 + x)];
            if (v == 255) ++outline;
            if (v == 0) ++transparent;
            // The wave moves rows by up to 50: the logo keeps to the middle rows, clear of every edge.
            if (y < 30 || y >= 180 || x < 8 || x >= 312) {
                EXPECT_EQ(v, 0) << x << "," << y;
            }
        }
    }
    EXPECT_GT(outline, 1000);
    // More than half of the 64000 pixels.
    EXPECT_GT(transparent, 320 * 100);
    EXPECT_TRUE(logo.palette == drawn->ruvo.palette);
}

// The gate keeps its pixels to entries 0..191, but for the niches' glow in 194..211: a light
// beyond the heat the flames show (at most 43, entries 212..255), which the flame title leaves
// bright while it dims 0..191. The flames' ramp runs from a near white down to a dark red.
TEST_F(AssetsPictures, GatePictureKeepsToItsEntriesAndIsDarkBehindTheFlames) {
    const Art& inner = drawn->inner;
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            const uint8_t v = inner.pixels[static_cast<size_t>(y * 320 + x)];
            if (v < 192) continue;
            ASSERT_TRUE(v >= 194 && v < 212) << x << "," << y << ": " << int(v);
            ASSERT_EQ(gate_part(x, y), GatePart::niche) << x << "," << y;
        }
    }
    for (int32_t i = 212; i < 255; ++i) {
        EXPECT_GE(luminance(entry(inner.palette, i)), luminance(entry(inner.palette, i + 1))) << "entry " << i;
    }
    Rgb hottest = entry(inner.palette, 212);
    EXPECT_GE(hottest.r, 60);
    EXPECT_GE(hottest.g, 58);
    Rgb coolest = entry(inner.palette, 255);
    EXPECT_GT(coolest.r, 2 * coolest.g);
    EXPECT_LT(luminance(coolest), luminance(hottest) / 3);
    for (int32_t x0 : {105, 216}) {
        for (int32_t y = 62; y <= 99; ++y) {
            for (int32_t x = x0; x < x0 + 8; ++x) {
                Rgb c = entry(inner.palette, inner.pixels[static_cast<size_t>(y * 320 + x)]);
                EXPECT_LE(luminance(c), 10 * 1000) << x << "," << y;
            }
        }
    }
}

// The inner zoom closes in on (160, 100) down to an 8 x 5 window at (156, 98) and opens again
// from a 4 x 2 window at (158, 99): both lie in the keyhole, black, so the cut falls in the dark.
TEST_F(AssetsPictures, InnerZoomsDeepestWindowsLieInTheKeyhole) {
    const Art& inner = drawn->inner;
    struct Window {
        int32_t x, y, w, h;
    };
    for (const Window& w : {Window{156, 98, 8, 5}, Window{158, 99, 4, 2}}) {
        for (int32_t y = w.y; y < w.y + w.h; ++y) {
            for (int32_t x = w.x; x < w.x + w.w; ++x) {
                const Rgb c = entry(inner.palette, inner.pixels[static_cast<size_t>(y * 320 + x)]);
                EXPECT_EQ(c.r + c.g + c.b, 0) << x << "," << y;
            }
        }
    }
}

// The flames burn at fixed columns, 105..112 and 216..223, about the axis x = 164: each lies in its
// niche, and on every row of the flames the wall between a niche and the door's frame is as wide
// on the left as on the right, within 2 pixels.
TEST_F(AssetsPictures, GateIsBalancedOnTheFlamesAxis) {
    for (int32_t y = 62; y <= 99; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        for (int32_t x : {105, 112, 216, 223}) EXPECT_EQ(gate_part(x, y), GatePart::niche) << x;
        int32_t left_niche = -1, frame_left = -1, frame_right = -1, right_niche = -1;
        for (int32_t x = 0; x < 320; ++x) {
            const GatePart p = gate_part(x, y);
            if (p == GatePart::niche && x < 164) left_niche = x;
            if (p == GatePart::niche && x > 164 && right_niche < 0) right_niche = x;
            if (p == GatePart::frame && frame_left < 0) frame_left = x;
            if (p == GatePart::frame) frame_right = x;
        }
        ASSERT_TRUE(left_niche >= 0 && frame_left >= 0 && frame_right >= 0 && right_niche >= 0);
        const int32_t left_gap = frame_left - left_niche - 1, right_gap = right_niche - frame_right - 1;
        EXPECT_GT(left_gap, 0);
        EXPECT_LE(std::abs(left_gap - right_gap), 2) << left_gap << " and " << right_gap;
    }
}

TEST_F(AssetsPictures, TilePaletteIsOneSmoothLoop) {
    const Art& tile = drawn->tile;
    EXPECT_EQ(luminance(entry(tile.palette, 0)), 0);
    auto step = [&](int32_t a, int32_t b) {
        Rgb p = entry(tile.palette, a), q = entry(tile.palette, b);
        return std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    };
    for (int32_t i = 1; i < 254; ++i) EXPECT_LE(step(i, i + 1), 3) << "entries " << i << "," << i + 1;
    EXPECT_LE(step(254, 1), 3);
    // Warm all the way round, from black through red, orange and yellow to near white.
    int32_t darkest = luminance(entry(tile.palette, 1)), brightest = darkest;
    for (int32_t i = 1; i < 255; ++i) {
        const Rgb c = entry(tile.palette, i);
        EXPECT_TRUE(c.r >= c.g && c.g >= c.b) << "entry " << i;
        darkest = std::min(darkest, luminance(c));
        brightest = std::max(brightest, luminance(c));
    }
    EXPECT_LE(darkest, luminance({2, 0, 0}));
    EXPECT_GE(brightest, luminance({60, 60, 44}));
    // The ornament is drawn in the cycled entries (and 0, its black ground) only, and runs through
    // over a third of them.
    bool used[256] = {};
    for (size_t i = 0; i < 1600; ++i) {
        ASSERT_LT(tile.pixels[i], 255);
        used[tile.pixels[i]] = true;
    }
    int32_t distinct = 0;
    for (int32_t i = 1; i < 255; ++i) distinct += used[i];
    EXPECT_GT(distinct, 254 / 3);
}

TEST_F(AssetsPictures, GlyphsFitTheFinale) {
    const std::vector<Glyph>& glyphs = drawn->glyphs;
    ASSERT_GE(glyphs.size(), 16u);
    ASSERT_LE(glyphs.size(), 24u);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE("glyph " + std::to_string(i));
        const Glyph& g = glyphs[i];
        EXPECT_GE(g.height, 30);
        EXPECT_LE(g.height, 45);
        EXPECT_LE(g.width, 320);
        // Centred on x_offset 0 to within half a pixel: a width of 30 needs -15, while a width of
        // 31 may take -15 or -16.
        EXPECT_LE(std::abs(2 * g.x_offset + g.width), 1);
        // Placed at column 160 and row 130, a glyph must lie within the 320 columns and within
        // rows 95 to 149.
        EXPECT_GE(160 + g.x_offset, 0);
        EXPECT_LE(160 + g.x_offset + g.width, 320);
        EXPECT_GE(130 + g.y_offset, 95);
        EXPECT_LE(130 + g.y_offset + g.height - 1, 149);
        ASSERT_EQ(g.pixels.size(), static_cast<size_t>(g.width * g.height));
        int64_t ink = 0;
        for (uint8_t v : g.pixels) {
            if (v == 0) continue;
            // A glyph pixel is either 0, which counts as empty, or an entry from 128 up.
            EXPECT_GE(v, 128);
            ++ink;
        }
        EXPECT_GT(ink, g.width * g.height / 5);
    }
}

// Luma (0..255, Rec. 601 weights) of a colour index as the screen shows the scroller's colours.
int32_t scroller_luma(uint8_t index) {
    int32_t sum = 0;
    const int32_t weight[3] = {299, 587, 114};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = scroller_palette[index * 3 + k];
        sum += weight[k] * ((v << 2) | (v >> 4));
    }
    return sum / 1000;
}

// When a word stops being redrawn the smoke takes it over: its first two passes must darken every
// lit pixel of it, never flip it to a lighter colour of another run of the palette. A black
// outline cannot darken, and the smoke rising through it is the effect, so only lit pixels count.
TEST_F(AssetsPictures, SmokeDarkensEveryGlyphInItsFirstTwoPasses) {
    auto frame = std::make_unique<FrameBuffer>();
    GlyphSheet sheet;
    for (size_t n = 0; n < drawn->glyphs.size(); ++n) {
        SCOPED_TRACE("glyph " + std::to_string(n));
        sheet.count = 1;
        sheet.glyphs[0] = drawn->glyphs[n];
        frame->fill(0);
        draw_glyph_keyed(sheet, frame->data(), 0, 160, 130);
        const FrameBuffer before = *frame;
        int32_t lighter[2] = {0, 0};
        for (int32_t pass = 0; pass < 2; ++pass) {
            smoke_filter(frame->data());
            for (size_t p = 0; p < before.size(); ++p) {
                const int32_t was = scroller_luma(before[p]);
                if (was > 0 && scroller_luma((*frame)[p]) > was) ++lighter[pass];
            }
        }
        EXPECT_EQ(lighter[0], 0) << "pixels lighter after one pass";
        EXPECT_EQ(lighter[1], 0) << "pixels lighter after two passes";
    }
}

TEST(PcxWriter, CodesRunsLiteralsAndHighIndices) {
    Palette6 palette{};
    palette[0] = 63;
    palette[1] = 1;
    std::vector<uint8_t> pixels(70, 5);  // a row of 70: a run of 63 and one of 7
    // 0xC7 has both top bits set and would read as a run length, so even a single one must be
    // coded as a run of one, 0xC1 0xC7. The 9 can stand as it is. That leaves 68 fives, coded as
    // runs of 63 and 5.
    pixels[0] = 0xC7;
    pixels[1] = 9;
    std::vector<uint8_t> f = encode_pcx(70, 1, pixels, palette);
    // The slice drops the header and the palette but keeps the 0x0C marker, which is why that byte
    // ends the expected list.
    std::vector<uint8_t> body(f.begin() + 128, f.end() - 768);
    std::vector<uint8_t> expected = {0xC1, 0xC7, 9, 0xC0 | 63, 5, 0xC0 | 5, 5, 0x0C};
    EXPECT_EQ(body, expected);
    // Palette values are widened in the file: 63 is stored as 0xFF and 1 as 0x04.
    EXPECT_EQ(f[f.size() - 768], 0xFF);
    EXPECT_EQ(f[f.size() - 767], 0x04);
}

}  // namespace
