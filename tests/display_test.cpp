// The portable display conversion: VGA state to RGB in each mode, the 4:3 canvas, the text face, PNG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "font/font.h"

namespace {

struct Pixel {
    uint8_t r, g, b;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

Pixel at(const RgbImage& image, int x, int y) {
    const uint8_t* p = image.rgb.data() + 3 * (static_cast<size_t>(y) * image.width + x);
    return Pixel{p[0], p[1], p[2]};
}

Pixel expanded(uint8_t r, uint8_t g, uint8_t b) {
    return Pixel{expand_component(r), expand_component(g), expand_component(b)};
}

void set_dac(VgaState& vga, int index, uint8_t r, uint8_t g, uint8_t b) {
    vga.dac[3 * index] = r;
    vga.dac[3 * index + 1] = g;
    vga.dac[3 * index + 2] = b;
}

std::unique_ptr<VgaState> state_in_mode(uint16_t mode) {
    auto vga = std::make_unique<VgaState>();
    vga_set_mode(*vga, mode);
    return vga;
}

// The five registers the fire scene programs for its 80 x 80 layout.
void make_coarse(VgaState& vga) {
    vga.sequencer[4] = 0x06;
    vga.crtc[0x14] = 0x00;
    vga.crtc[0x17] = 0xE3;
    vga.crtc[0x09] = 0x04;
    ASSERT_TRUE(vga_is_coarse(vga));
}

// The repository's face file, read here with a reader of the test's own: a PSF 1 header of
// four bytes (36 04, mode, rows per glyph), then 256 glyphs of `rows` bytes.
std::vector<std::array<uint8_t, 16>> face_from_repository() {
    std::ifstream in(SOURCE_DIR "/data/fonts/default8x16.psf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 4u + 256 * 16);
    EXPECT_EQ(bytes[0], 0x36);
    EXPECT_EQ(bytes[1], 0x04);
    EXPECT_EQ(bytes[3], 16);
    std::vector<std::array<uint8_t, 16>> glyphs(256);
    for (size_t code = 0; code < 256 && 4 + (code + 1) * 16 <= bytes.size(); ++code)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(4 + code * 16), 16, glyphs[code].begin());
    return glyphs;
}

const Pixel kBlack{0, 0, 0};

}  // namespace

TEST(DisplayConversion, ComponentsWidenSixBitsToEight) {
    const int cases[][2] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {42, 170}, {63, 255}, {64, 0}, {70, 24}};
    for (const auto& c : cases) EXPECT_EQ(expand_component(static_cast<uint8_t>(c[0])), c[1]) << "component " << c[0];
}

TEST(DisplayConversion, Mode13hShowsEachPixelThroughItsRegister) {
    auto vga = state_in_mode(0x13);
    set_dac(*vga, 1, 63, 0, 0);
    set_dac(*vga, 200, 10, 20, 30);
    vga->memory[0] = 1;
    vga->memory[319] = 200;
    vga->memory[199 * 320 + 5] = 200;
    vga->memory[64000] = 1;  // past the visible screen
    RgbImage image;
    render_native(*vga, image, false);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(at(image, 0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(at(image, 319, 0), expanded(10, 20, 30));
    EXPECT_EQ(at(image, 5, 199), expanded(10, 20, 30));
    EXPECT_EQ(at(image, 1, 0), kBlack);
    EXPECT_EQ(at(image, 319, 199), kBlack);
    // A register change alone recolours the picture.
    set_dac(*vga, 1, 0, 0, 63);
    render_native(*vga, image, false);
    EXPECT_EQ(at(image, 0, 0), (Pixel{0, 0, 255}));
}

TEST(DisplayConversion, CoarseModeShowsEightyByEightyCells) {
    auto vga = state_in_mode(0x13);
    make_coarse(*vga);
    set_dac(*vga, 7, 1, 2, 3);
    set_dac(*vga, 9, 60, 50, 40);
    vga->memory[0] = 7;             // cell (0, 0)
    vga->memory[79 * 80 + 79] = 9;  // cell (79, 79), the last one
    vga->memory[12 * 80 + 34] = 9;  // row 12, column 34
    vga->memory[6400] = 7;          // beyond the cells: not shown
    RgbImage image;
    render_native(*vga, image, false);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 400);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(image, x, y), expanded(1, 2, 3)) << x << "," << y;
    EXPECT_EQ(at(image, 4, 0), kBlack);
    EXPECT_EQ(at(image, 0, 5), kBlack);
    EXPECT_EQ(at(image, 319, 399), expanded(60, 50, 40));
    EXPECT_EQ(at(image, 316, 395), expanded(60, 50, 40));
    EXPECT_EQ(at(image, 315, 395), kBlack);
    EXPECT_EQ(at(image, 34 * 4, 12 * 5), expanded(60, 50, 40));
    EXPECT_EQ(at(image, 34 * 4 + 3, 12 * 5 + 4), expanded(60, 50, 40));
    EXPECT_EQ(at(image, 34 * 4 + 4, 12 * 5), kBlack);
    EXPECT_EQ(at(image, 34 * 4, 12 * 5 + 5), kBlack);
}

TEST(DisplayConversion, TextCellsUseTheirAttributeColours) {
    auto vga = state_in_mode(3);
    vga->cursor_row = 24;
    vga->cursor_col = 79;
    set_dac(*vga, 14, 63, 63, 21);  // yellow, as the BIOS sets it
    set_dac(*vga, 1, 0, 0, 42);     // blue
    // Row 0: a full block, an upper half block, a space, an 'A' (yellow on blue).
    const uint8_t codes[4] = {0xDB, 0xDF, 0x20, 'A'};
    for (int c = 0; c < 4; ++c) {
        vga->text[2 * c] = codes[c];
        vga->text[2 * c + 1] = 0x1E;
    }
    RgbImage image;
    render_native(*vga, image, false);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    const Pixel yellow = expanded(63, 63, 21), blue = expanded(0, 0, 42);
    int fg = 0, bg = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(at(image, x, y), yellow) << "full block " << x << "," << y;
            EXPECT_EQ(at(image, 9 + x, y), y < 7 ? yellow : blue) << "upper half " << x << "," << y;
            EXPECT_EQ(at(image, 18 + x, y), blue) << "space " << x << "," << y;
        }
        for (int x = 0; x < 8; ++x) {
            const Pixel a = at(image, 27 + x, y);
            EXPECT_TRUE(a == yellow || a == blue);
            (a == yellow ? fg : bg) += 1;
        }
        EXPECT_EQ(at(image, 27 + 8, y), blue) << "the letter's 9th column, line " << y;
    }
    EXPECT_GT(fg, 10);  // the letter is drawn, not blank
    EXPECT_GT(bg, 40);
    // The default attribute 0x07: a blank cell shows black.
    EXPECT_EQ(at(image, 719, 0), kBlack);
}

TEST(DisplayConversion, NinthColumnRepeatsTheEighthForLineDrawingCharactersOnly) {
    // Each code fills row 0, white on blue: the lit lines of the cells' 9th column, counted over
    // the whole row (80 cells of 16 lines).
    struct Case {
        uint8_t code;
        const char* what;
        int lit;  // lit lines of the 9th column in all 80 cells
    };
    const Case cases[] = {
        {0xC0, "corner up and right, the first line-drawing code", 80},
        {0xC4, "horizontal line", 80},
        {0xCD, "double horizontal line", 160},
        {0xDB, "full block", 1280},
        {0xDE, "right half block", 1280},
        {0xDF, "upper half block, the last line-drawing code", 560},
        {0xB2, "dark shade: its 8th column lit on every line, its 9th blank", 0},
        {0xB1, "medium shade", 0},
        {0xBF, "corner down and left, just below the range", 0},
        {'A', "a letter", 0},
    };
    auto vga = state_in_mode(3);
    vga->cursor_row = 24;
    const Pixel white = expanded(63, 63, 63);
    for (const Case& c : cases) {
        for (int col = 0; col < 80; ++col) {
            vga->text[2 * col] = c.code;
            vga->text[2 * col + 1] = 0x1F;
        }
        RgbImage image;
        render_native(*vga, image, false);
        int lit = 0;
        for (int col = 0; col < 80; ++col)
            for (int y = 0; y < 16; ++y) lit += at(image, col * 9 + 8, y) == white;
        EXPECT_EQ(lit, c.lit) << c.what;
    }
    // A row of horizontal lines, as the banner's rulers draw it: one unbroken line across all
    // 720 dots, on line 7 of the cells only.
    for (int col = 0; col < 80; ++col) vga->text[2 * col] = 0xC4;
    RgbImage image;
    render_native(*vga, image, false);
    for (int y = 0; y < 16; ++y) {
        int lit = 0;
        for (int x = 0; x < 720; ++x) lit += at(image, x, y) == white;
        EXPECT_EQ(lit, y == 7 ? 720 : 0) << "line " << y;
    }
}

TEST(DisplayConversion, CursorAndBlinkFollowTheBlinkPhase) {
    auto vga = state_in_mode(3);
    vga->cursor_row = 2;
    vga->cursor_col = 3;
    vga->text[2 * 10] = 0xDB;
    vga->text[2 * 10 + 1] = 0x8F;  // blinking white full block on black
    const Pixel grey = expanded(42, 42, 42), white = expanded(63, 63, 63);
    RgbImage on, off;
    render_native(*vga, on, true);
    render_native(*vga, off, false);
    // The cursor spans all 9 dots of its cell; the blinking block too (a line-drawing code).
    const int cx = 3 * 9, cy = 2 * 16;
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(at(on, cx + x, cy + 12), kBlack);
        EXPECT_EQ(at(on, cx + x, cy + 13), grey);
        EXPECT_EQ(at(on, cx + x, cy + 14), grey);
        EXPECT_EQ(at(on, cx + x, cy + 15), kBlack);
        EXPECT_EQ(at(off, cx + x, cy + 13), kBlack);
        EXPECT_EQ(at(on, 90 + x, 8), white);
        EXPECT_EQ(at(off, 90 + x, 8), kBlack);
    }
    EXPECT_EQ(at(on, cx + 9, cy + 13), kBlack);
}

TEST(DisplayConversion, CanvasKeepsFourToThreeWithBlackBars) {
    auto vga = state_in_mode(0x13);
    set_dac(*vga, 1, 63, 63, 63);
    set_dac(*vga, 2, 0, 63, 0);
    for (int i = 0; i < 64000; ++i) vga->memory[i] = 1;
    vga->memory[0] = 2;      // top-left pixel
    vga->memory[63999] = 2;  // bottom-right pixel
    const Pixel white{255, 255, 255}, green{0, 255, 0};
    struct Case {
        int w, h;
        CanvasArea area;
    };
    const Case cases[] = {
        {800, 400, {133, 0, 533, 400}},  // wide: bars left and right
        {400, 600, {0, 150, 400, 300}},  // tall: bars above and below
        {640, 480, {0, 0, 640, 480}},    // exactly 4:3: no bars
        {1600, 1200, {0, 0, 1600, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const CanvasArea a = canvas_area(c.w, c.h);
        EXPECT_EQ(a.x, c.area.x);
        EXPECT_EQ(a.y, c.area.y);
        EXPECT_EQ(a.width, c.area.width);
        EXPECT_EQ(a.height, c.area.height);
        RgbImage image;
        render_canvas(*vga, c.w, c.h, image, false);
        ASSERT_EQ(image.width, c.w);
        ASSERT_EQ(image.height, c.h);
        EXPECT_EQ(at(image, a.x, a.y), green);
        EXPECT_EQ(at(image, a.x + a.width - 1, a.y + a.height - 1), green);
        EXPECT_EQ(at(image, a.x + a.width / 2, a.y + a.height / 2), white);
        // Every pixel outside the area is black, every pixel inside is lit.
        int bad = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const bool inside = x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
                if ((at(image, x, y) == kBlack) == inside) ++bad;
            }
        }
        EXPECT_EQ(bad, 0);
    }
    // Nearest neighbour: a 320-wide row at 640 gives each pixel exactly two columns.
    RgbImage doubled;
    render_canvas(*vga, 640, 480, doubled, false);
    EXPECT_EQ(at(doubled, 1, 0), green);
    EXPECT_EQ(at(doubled, 2, 0), white);
    RgbImage none;
    render_canvas(*vga, 0, 10, none, false);
    EXPECT_EQ(none.width, 0);
    EXPECT_TRUE(none.rgb.empty());
}

TEST(DisplayFont, CodePage437MapsToUnicode) {
    const std::pair<int, char32_t> cases[] = {{0x01, 0x263A}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {'A', 'A'},
                                              {0x7F, 0x2302}, {0x80, 0x00C7}, {0xB3, 0x2502}, {0xC4, 0x2500},
                                              {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
    for (const auto& [code, cp] : cases) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(code)), cp) << code;
    EXPECT_EQ(cp437_to_utf8(" \xFE Port\n\xC4\xC4", 10), " \xE2\x96\xA0 Port\n\xE2\x94\x80\xE2\x94\x80");
    EXPECT_EQ(cp437_to_utf8("\r\n\x01", 3), "\r\n\x01");  // control codes pass through
}

TEST(DisplayFont, TextCellsHoldTheFaceGlyphs) {
    const auto glyphs = face_from_repository();
    auto vga = state_in_mode(3);
    vga->cursor_row = 24;
    vga->cursor_col = 79;
    set_dac(*vga, 14, 63, 63, 21);
    set_dac(*vga, 1, 0, 0, 42);
    // Every code once, in the first 256 cells (rows 0..3, then part of row 3), yellow on blue.
    for (int code = 0; code < 256; ++code) {
        vga->text[2 * code] = static_cast<uint8_t>(code);
        vga->text[2 * code + 1] = 0x1E;
    }
    RgbImage image;
    render_native(*vga, image, false);
    const Pixel yellow = expanded(63, 63, 21), blue = expanded(0, 0, 42);
    int differing = 0, lit = 0;
    for (int code = 0; code < 256; ++code) {
        const int cx = (code % 80) * 9, cy = (code / 80) * 16;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 9; ++x) {
                // The 9th column shows the 8th for the line-drawing codes C0..DF, else nothing.
                const int bit = x < 8 ? x : code >= 0xC0 && code <= 0xDF ? 7 : 8;
                const bool on = (glyphs[static_cast<size_t>(code)][static_cast<size_t>(y)] & (0x80 >> bit)) != 0;
                lit += on;
                if (at(image, cx + x, cy + y) != (on ? yellow : blue) && ++differing <= 5)
                    ADD_FAILURE() << "code " << code << " pixel " << x << "," << y << " should be "
                                  << (on ? "lit" : "dark");
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 256 * 16);  // the file's glyphs are real ones, not blanks
    // The compiled-in face is the repository's file.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(text_face().glyphs[static_cast<size_t>(code)], glyphs[static_cast<size_t>(code)]) << code;
}

TEST(DisplayFont, PsfReaderTakesTheFirstGlyphsAndRefusesOtherFiles) {
    // A 512-glyph file with glyph 'A' marked: the first 256 are read.
    std::vector<uint8_t> good(4 + 512 * 16, 0);
    good[0] = 0x36;
    good[1] = 0x04;
    good[2] = 0x03;  // 512 glyphs and a table
    good[3] = 16;
    good[4 + 'A' * 16 + 5] = 0x24;
    good[4 + 256 * 16] = 0xFF;  // glyph 256: not read
    TextFont font;
    std::string error;
    ASSERT_TRUE(read_psf_font(good.data(), good.size(), font, error)) << error;
    EXPECT_EQ(font.glyphs['A'][5], 0x24);
    EXPECT_EQ(font.glyphs[0][0], 0x00);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> psf2 = good;
    psf2[0] = 0x72;
    std::vector<uint8_t> eight_rows = good;
    eight_rows[3] = 8;
    const std::vector<uint8_t> short_file(good.begin(), good.begin() + 4 + 255 * 16 + 15);
    const Case cases[] = {
        {"empty", {}, "not a PSF 1 font"},
        {"other magic", psf2, "not a PSF 1 font"},
        {"8-row glyphs", eight_rows, "8-row glyphs"},
        {"ends inside glyph 255", short_file, "ends before its 256th glyph"},
    };
    for (const Case& c : cases) {
        font.glyphs['A'][5] = 0x5A;
        EXPECT_FALSE(read_psf_font(c.bytes.data(), c.bytes.size(), font, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(font.glyphs['A'][5], 0x5A) << c.what << ": the font changed";
    }
}

namespace {

// The window's 32-bit pixels as RGB, for comparing with the portable canvas's area.
Pixel unpacked(uint32_t v, PixelPacking pack) {
    return Pixel{uint8_t(v >> pack.r_shift), uint8_t(v >> pack.g_shift), uint8_t(v >> pack.b_shift)};
}

// Fails at the first pixel of a window area drawn at canvas_area(w, h)'s size that differs from
// that area of render_canvas(w, h).
void expect_same_as_canvas(const VgaState& vga, const std::vector<uint32_t>& window, int pitch_pixels, int w, int h,
                           PixelPacking pack, bool cursor_on) {
    RgbImage canvas;
    render_canvas(vga, w, h, canvas, cursor_on);
    const CanvasArea area = canvas_area(w, h);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const Pixel got = unpacked(window[static_cast<size_t>(y) * pitch_pixels + x], pack);
            const Pixel want = at(canvas, area.x + x, area.y + y);
            if (got != want) {
                ADD_FAILURE() << w << "x" << h << " differs at " << x << "," << y << ": " << got << " not " << want;
                return;
            }
        }
}

std::unique_ptr<VgaState> busy_state(bool coarse) {
    auto vga = state_in_mode(0x13);
    if (coarse) make_coarse(*vga);
    for (int i = 0; i < 64000; ++i) vga->memory[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) % 256);
    for (int i = 0; i < 256; ++i) set_dac(*vga, i, uint8_t(i % 64), uint8_t((i * 3) % 64), uint8_t(63 - i % 64));
    return vga;
}

}  // namespace

TEST(DisplayWindowScale, DrawsWhatTheCanvasDrawsAtEverySize) {
    struct Case {
        const char* mode;
        int w, h;
    };
    // Whole-number scales, fractional ones, smaller than the picture; the two pixel orders.
    const Case cases[] = {{"13h", 320, 200 * 6 / 5}, {"13h", 800, 600},  {"13h", 1066, 800},   {"13h", 1600, 1200},
                          {"13h", 1920, 1440},       {"13h", 100, 75},   {"coarse", 800, 600}, {"coarse", 1066, 800},
                          {"coarse", 1280, 960},     {"text", 800, 600}, {"text", 1600, 1200}, {"text", 640, 480}};
    const PixelPacking packings[] = {PixelPacking{}, PixelPacking{0, 8, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string mode = c.mode;
        auto vga = mode == "text" ? state_in_mode(3) : busy_state(mode == "coarse");
        if (mode == "text")
            for (int i = 0; i < 2000; ++i) {
                vga->text[2 * i] = static_cast<uint8_t>(i % 256);
                vga->text[2 * i + 1] = static_cast<uint8_t>(i * 5 % 256);
            }
        const CanvasArea area = canvas_area(c.w, c.h);
        for (const PixelPacking& pack : packings) {
            Scaler scaler;
            const int pitch = area.width + 3;  // rows further apart than they are wide, as surfaces may be
            std::vector<uint32_t> window(static_cast<size_t>(pitch) * area.height, 0xDEADBEEF);
            const DrawnRows rows =
                draw_scaled(*vga, nullptr, true, scaler, pack, reinterpret_cast<uint8_t*>(window.data()), pitch * 4,
                            area.width, area.height);
            EXPECT_EQ(rows.first, 0);
            EXPECT_EQ(rows.end, area.height);
            expect_same_as_canvas(*vga, window, pitch, c.w, c.h, pack, true);
            EXPECT_EQ(window[static_cast<size_t>(area.width)], 0xDEADBEEFu) << "wrote past the row";
            // The same picture drawn from its RGB pixels (as reduced flashing hands it over),
            // rows that repeat the last one included.
            RgbImage native;
            render_native(*vga, native, true);
            std::vector<uint32_t> from_rgb(window.size(), 0xDEADBEEF);
            draw_scaled_picture(native, scaler, pack, reinterpret_cast<uint8_t*>(from_rgb.data()), pitch * 4,
                                area.width, area.height);
            EXPECT_EQ(from_rgb, window);
        }
    }
}

TEST(DisplayWindowScale, RedrawsOnlyChangedRowsAndAllOfThemWhenAColourChanges) {
    for (const bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "coarse" : "13h");
        auto before = busy_state(coarse);
        Scaler scaler;
        const int w = 1064, h = 798;
        std::vector<uint32_t> window(static_cast<size_t>(w) * h);
        uint8_t* pixels = reinterpret_cast<uint8_t*>(window.data());
        draw_scaled(*before, nullptr, false, scaler, PixelPacking{}, pixels, w * 4, w, h);
        // One pixel on source row 100 (13h) or cell row 40 (coarse), which window rows 399..402
        // (or 399..408) show.
        auto after = std::make_unique<VgaState>(*before);
        after->memory[coarse ? 40 * 80 + 7 : 100 * 320 + 7] ^= 0xFF;
        DrawnRows rows = draw_scaled(*after, before.get(), false, scaler, PixelPacking{}, pixels, w * 4, w, h);
        EXPECT_EQ(rows.first, 399);
        EXPECT_EQ(rows.end, coarse ? 409 : 403);
        expect_same_as_canvas(*after, window, w, w, h, PixelPacking{}, false);
        // Nothing changed: nothing drawn.
        rows = draw_scaled(*after, after.get(), false, scaler, PixelPacking{}, pixels, w * 4, w, h);
        EXPECT_EQ(rows.end - rows.first, 0);
        // A colour register changed: every row, though no index did.
        auto recoloured = std::make_unique<VgaState>(*after);
        set_dac(*recoloured, recoloured->memory[0], 63, 63, 63);
        rows = draw_scaled(*recoloured, after.get(), false, scaler, PixelPacking{}, pixels, w * 4, w, h);
        EXPECT_EQ(rows.first, 0);
        EXPECT_EQ(rows.end, h);
        expect_same_as_canvas(*recoloured, window, w, w, h, PixelPacking{}, false);
    }
}
