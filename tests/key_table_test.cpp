// The key table: no key does two things in one host, and the README's and the user's guide's
// tables are the one written from it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "host/player/keys.h"

namespace {

std::string read_source(const std::string& name) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(KeyTable, NoKeyDoesTwoThingsInOneHost) {
    std::set<std::tuple<Key, uint8_t, uint8_t>> seen;
    for (const KeyRow& row : key_table()) {
        for (const KeyChord& chord : row.chords) {
            if (chord.key == Key::None) break;
            for (const uint8_t host : {kWindow, kPage}) {
                if ((chord.where & host) == 0) continue;
                EXPECT_TRUE(seen.emplace(chord.key, chord.mods, host).second)
                    << row.help << ": a key of another row too, in host " << int(host);
            }
        }
    }
}

// The row a key is on.
const KeyRow* row_of(Key key) {
    for (const KeyRow& row : key_table()) {
        for (const KeyChord& chord : row.chords) {
            if (chord.key == key) return &row;
        }
    }
    return nullptr;
}

TEST(KeyTable, EachHostListsItsOwnKeys) {
    struct Case {
        Key key;
        uint8_t host;
        const char* keys;
    };
    const Case cases[] = {
        {Key::K, kWindow, "Space, k"},
        {Key::Left, kBoth, "\u2190 / \u2192"},
        {Key::Plus, kWindow, "\u2191 / \u2193, + / \u2212"},
        {Key::F11, kWindow, "f, F11, Alt+Enter"},
        {Key::F11, kPage, "f, Alt+Enter"},
        {Key::Q, kWindow, "q, Alt+F4"},
        {Key::Q, kPage, ""},
        {Key::WheelDown, kWindow, "wheel"},
        {Key::Tab, kWindow, ""},
    };
    for (const Case& c : cases) {
        const KeyRow* row = row_of(c.key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row_keys(*row, c.host, KeyText::Utf8), c.keys) << row->help;
    }
    EXPECT_EQ(row_keys(*row_of(Key::Left), kWindow, KeyText::Ascii), "Left / Right");
    EXPECT_EQ(row_keys(*row_of(Key::Left), kWindow, KeyText::Cp437), "\x1B / \x1A");
    EXPECT_EQ(key_action(Key::WheelDown, 0, kWindow), Action::VolumeDown);
    EXPECT_EQ(key_action(Key::Minus, 0, kPage), Action::VolumeDown);
    EXPECT_EQ(key_action(Key::Plus, 0, kPage), Action::VolumeUp);
}

TEST(KeyTable, TheReadmeAndTheGuideCarryTheTableAsItIs) {
    const std::string table = keys_markdown();
    for (const char* file : {"README.md", "packaging/guide.md"}) {
        EXPECT_NE(read_source(file).find(table), std::string::npos)
            << file << " lacks the key table as the program has it; the table is:\n"
            << table;
    }
}
