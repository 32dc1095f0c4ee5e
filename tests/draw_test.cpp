// The scaler against its closed form, and the block copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "draw/draw.h"

namespace {

// A 320 x 400 source whose every byte differs from its neighbours'.
std::vector<uint8_t> pattern_source() {
    std::vector<uint8_t> s(320 * 400);
    // Values run from 1 to 251, so no source byte equals the 0 that marks poisoned bytes below.
    // Modulo 251, a step right adds 7 and a step down adds 320 * 7 + 13, which is 245, so an
    // off-by-one in either direction changes the byte.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) % 251 + 1);
    return s;
}

// Output row and column 0 repeat row and column 1, because the index is lowered by one and held at
// zero before scaling. With w = 4, column 80 gives 79 * 4 / 320 = 0 and column 81 gives 80 * 4 /
// 320 = 1. A zero width or height always yields offset 0.
uint8_t closed_form(const std::vector<uint8_t>& src, int x, int y, int w, int h, int r, int c) {
    const int sr = y + std::max(r - 1, 0) * std::min(h, 200) / 200;
    const int sc = x + std::max(c - 1, 0) * std::min(w, 320) / 320;
    return src[sr * 320 + sc];
}

}  // namespace

TEST(StretchWindow, MatchesTheClosedFormAndReadsOnlyTheWindow) {
    const std::vector<uint8_t> src = pattern_source();
    const struct {
        int x, y, w, h;
    } windows[] = {{158, 101, 4, 2},   {0, 0, 320, 200}, {120, 115, 80, 50}, {80, 130, 160, 100}, {30, 19, 260, 162},
                   {100, 100, 80, 40}, {7, 3, 0, 0},     {160, 300, 0, 5},   {5, 5, 9, 0},        {0, 200, 320, 200},
                   {316, 398, 4, 2},   {3, 1, 317, 198}, {0, 160, 320, 200}, {1, 1, 1, 1}};
    std::vector<uint8_t> frame(64000);
    for (const auto& win : windows) {
        // Every byte outside the window is poisoned: a read of one shows in the frame.
        std::vector<uint8_t> guarded(src.size(), 0);
        // A window of zero width or height still shows the source column at x or row at y, so at
        // least one of each stays readable.
        for (int r = win.y; r < win.y + std::max(win.h, 1); ++r) {
            for (int c = win.x; c < win.x + std::max(win.w, 1); ++c) guarded[r * 320 + c] = src[r * 320 + c];
        }
        stretch_window(frame.data(), guarded.data(), win.x, win.y, win.w, win.h);
        for (int r = 0; r < 200; ++r) {
            for (int c = 0; c < 320; ++c) {
                // The expected byte comes from the full source, not the guarded copy, so a
                // poisoned 0 can never match.
                ASSERT_EQ(frame[r * 320 + c], closed_form(src, win.x, win.y, win.w, win.h, r, c))
                    << "window " << win.x << "," << win.y << " " << win.w << "x" << win.h << " at " << r << "," << c;
            }
        }
    }
}

TEST(StretchWindow, BandsOfTheSmallAndMediumWindows) {
    const std::vector<uint8_t> src = pattern_source();
    std::vector<uint8_t> frame(64000);
    stretch_window(frame.data(), src.data(), 158, 101, 4, 2);
    // Frame row 0 shows source row 101, whose four window bytes differ from each other, so a match
    // identifies one source column; -1 means none matched.
    auto shows_column = [&](int c) {
        for (int sc = 158; sc < 162; ++sc) {
            if (frame[c] == src[101 * 320 + sc]) return sc;
        }
        return -1;
    };
    // The first source column fills 81 frame columns, 0 to 80, the next two 80 each, and the last
    // only 79, 241 to 319.
    EXPECT_EQ(shows_column(0), 158);
    EXPECT_EQ(shows_column(80), 158);
    EXPECT_EQ(shows_column(81), 159);
    EXPECT_EQ(shows_column(160), 159);
    EXPECT_EQ(shows_column(161), 160);
    EXPECT_EQ(shows_column(240), 160);
    EXPECT_EQ(shows_column(241), 161);
    EXPECT_EQ(shows_column(319), 161);
    EXPECT_EQ(frame[100 * 320], src[101 * 320 + 158]);
    EXPECT_EQ(frame[101 * 320], src[102 * 320 + 158]);

    // 80 x 40: four columns and five rows per source pixel, six and five at the first.
    stretch_window(frame.data(), src.data(), 0, 0, 80, 40);
    EXPECT_EQ(frame[4], src[0]);
    EXPECT_EQ(frame[5], src[1]);
    EXPECT_EQ(frame[316], src[78]);
    // Column 317 is the first to reach the last source column: 316 * 80 / 320 = 79.
    EXPECT_EQ(frame[317], src[79]);
    EXPECT_EQ(frame[5 * 320], src[0]);
    EXPECT_EQ(frame[6 * 320], src[320]);
    EXPECT_EQ(frame[196 * 320], src[39 * 320]);
}

TEST(BlitBlock, OddWidthsZeroSizesAndTheWrapAtTheRowEnd) {
    std::vector<uint8_t> block(20 * 3);
    // The bytes 1 to 60 are distinct, never the key value 0 and never the 0xEE background.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> dest(64000, 0xEE);

    blit_block(10, 2, 7, 3, dest.data(), block.data());
    for (int r = 0; r < 3; ++r) {
        // The block is packed at its own width, 7 bytes a row, while the destination advances 320.
        for (int c = 0; c < 7; ++c) EXPECT_EQ(dest[(2 + r) * 320 + 10 + c], block[r * 7 + c]);
        EXPECT_EQ(dest[(2 + r) * 320 + 9], 0xEE);
        EXPECT_EQ(dest[(2 + r) * 320 + 17], 0xEE);
    }

    std::vector<uint8_t> untouched(64000, 0xEE);
    std::vector<uint8_t> d2 = untouched;
    blit_block(0, 0, 0, 5, d2.data(), block.data());
    blit_block(0, 0, 5, 0, d2.data(), block.data());
    blit_block_keyed(0, 0, 0, 5, d2.data(), block.data());
    blit_block_keyed(0, 0, 5, 0, d2.data(), block.data());
    EXPECT_EQ(d2, untouched);

    // x = 310, w = 20: the last ten bytes of each row land at the start of the next.
    std::vector<uint8_t> d3(64000, 0);
    blit_block(310, 0, 20, 2, d3.data(), block.data());
    EXPECT_EQ(d3[319], block[9]);
    EXPECT_EQ(d3[320], block[10]);
    EXPECT_EQ(d3[329], block[19]);
    // The second row still starts at 320 + 310, unaffected by the wrap of the first.
    EXPECT_EQ(d3[320 + 310], block[20]);
}

TEST(BlitBlockKeyed, ZerosKeepTheDestination) {
    std::vector<uint8_t> zeros(40 * 40, 0);
    std::vector<uint8_t> dest(64000);
    for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = dest;
    blit_block_keyed(100, 50, 40, 40, dest.data(), zeros.data());
    EXPECT_EQ(dest, before);

    std::vector<uint8_t> mixed(7 * 2);
    // Width 7 is no multiple of 3, so the zeros fall in columns 0, 3 and 6 of the first row but 2
    // and 5 of the second.
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = (i % 3 == 0) ? 0 : static_cast<uint8_t>(i + 100);
    std::vector<uint8_t> keyed = before, plain = before;
    blit_block_keyed(3, 4, 7, 2, keyed.data(), mixed.data());
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 7; ++c) {
            const uint8_t v = mixed[r * 7 + c];
            EXPECT_EQ(keyed[(4 + r) * 320 + 3 + c], v == 0 ? before[(4 + r) * 320 + 3 + c] : v);
        }
    }
    std::vector<uint8_t> solid(7 * 2, 9);
    // This must cover the same rectangle as the mixed block: with no zeros it overwrites
    // everything left there, so both buffers can match in full.
    blit_block_keyed(3, 4, 7, 2, keyed.data(), solid.data());
    blit_block(3, 4, 7, 2, plain.data(), solid.data());
    EXPECT_EQ(keyed, plain);
}
