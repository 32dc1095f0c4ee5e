// The window's help laid out: every key of the table is in it and it fits the picture from
// 320x240 up, in the full face from 640x480; lines wrap between fields, then words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/player/player.h"
#include "host/sdl/overlay_text.h"

TEST(OverlayText, LinesWrapBetweenFieldsThenWordsThenWithinThem) {
    struct Case {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pause / go on", 20, {"pause / go on"}},
        {"leave help or full screen", 12, {"leave help", "or full", "screen"}},
        {"f, F11, Alt+Enter", 8, {"f, F11,", "Alt+", "Enter"}},
        // A chord or a scene's number stays whole where a word boundary comes before it.
        {"f, F11, Alt+Enter", 13, {"f, F11,", "Alt+Enter"}},
        {"0:52.7 / 2:22.6  flame-title (5 of 10)", 37, {"0:52.7 / 2:22.6", "flame-title (5 of 10)"}},
        {"0:52.7 / 2:22.6  flame-title (5 of 10)", 16, {"0:52.7 / 2:22.6", "flame-title (5", "of 10)"}},
        {"double-click", 8, {"double-", "click"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"", 5, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.lines) << c.text;
}

TEST(OverlayText, TheHelpListsEveryKeyAndFitsThePictureDownTo320x240) {
    Player p;
    player_setup(p, {});
    const PlayerHelp help = player_help(p, kWindow, KeyText::Cp437);
    std::vector<std::string> head = {"VELK studio intro 0.1.0"};
    head.insert(head.end(), help.head.begin(), help.head.end());
    ASSERT_GE(help.rows.size(), 18u);
    struct Case {
        int width, height;
        bool full_face;
    };
    for (const Case& c : {Case{320, 240, false}, Case{400, 300, false}, Case{640, 480, true}, Case{1066, 800, true},
                          Case{1600, 1200, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const TextBlock block = help_block(head, help.rows, c.width, c.height);
        EXPECT_EQ(!block.face.half, c.full_face);
        EXPECT_GE(block.x, 0);
        EXPECT_GE(block.y, 0);
        EXPECT_LE(block.x + block.width, c.width);
        EXPECT_LE(block.y + block.height, c.height);
        std::string all;
        for (const std::string& line : block.lines) all += line + " ";
        for (const auto& [keys, what] : help.rows) {
            // Each word of the row is there, wrapped or not.
            for (const std::string& text : {keys, what}) {
                size_t at = 0;
                while (at < text.size()) {
                    size_t end = text.find_first_of(" ,-+", at);
                    if (end == std::string::npos) end = text.size();
                    if (end > at) {
                        EXPECT_NE(all.find(text.substr(at, end - at)), std::string::npos) << text;
                    }
                    at = end + 1;
                }
            }
        }
    }
}
