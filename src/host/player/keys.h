// The player's keys and mouse: one table for every host, from which each host looks up what a
// key does and every text that lists the keys is written (the window's help, --help, the
// page's help panel, the manual page, the README's and the guide's tables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A key as the player knows it, whatever the host calls it: the host maps its own events here
// (layout-aware: k is the key that types k; + and ? whatever the shift state that types them).
enum class Key : uint8_t {
    None,
    Space,
    K,
    J,
    L,
    Left,
    Right,
    Up,
    Down,
    Plus,
    Minus,
    M,
    F,
    F4,
    F11,
    F12,
    Enter,
    Escape,
    Digit,  // 0..9, with the digit beside it
    Comma,
    Period,
    Home,
    End,
    PageUp,
    PageDown,
    Q,
    S,
    H,
    Question,
    R,
    Tab,
    Click,
    DoubleClick,
    WheelUp,
    WheelDown,
    Other,  // any key the table does not name
};

enum KeyMods : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4, kGui = 8 };

// Where a key works: in the window, on the page, or both.
enum Where : uint8_t { kWindow = 1, kPage = 2, kBoth = 3 };

enum class Action : uint8_t {
    ToShow,  // not the player's: the key goes to the show
    Pause,
    Back5,
    On5,
    Back10,
    On10,
    VolumeUp,
    VolumeDown,
    Mute,
    FullScreen,
    Escape,  // the help hidden, else full screen left, else the key goes to the show
    Jump,    // to a tenth of the show, by the digit
    FrameBack,
    FrameOn,
    Start,
    Closing,
    ScenePrev,
    SceneNext,
    Quit,
    Screenshot,
    Help,
    ReducedFlashing,
    Click,
    DoubleClick,
    FocusNext,  // the page's Tab
};

// One key or mouse gesture of a row: it does the row's action, or its other action when marked
// `other` ("← / →": back, on; a list puts " / " before it). `hidden` chords work but are not
// listed (the wheel's second direction).
struct KeyChord {
    Key key = Key::None;
    uint8_t mods = 0;  // kCtrl, kAlt, kGui that must be held (Shift never matters)
    uint8_t where = kBoth;
    bool other = false;
    bool hidden = false;
};

struct KeyRow {
    KeyChord chords[4];
    Action action;
    Action other_action;
    const char* help;       // as every list gives it: "pause / go on"
    const char* page_help;  // on the page's help panel instead, when it differs; nullptr: the same
    uint8_t where;
};

// The rows in the order every list gives them, the last one "other keys".
const std::vector<KeyRow>& key_table();

// What a key does in a host (kWindow or kPage); ToShow when the table has no row for it there.
Action key_action(Key key, uint8_t mods, uint8_t host);

// How a list writes the keys: UTF-8 with arrows (README, guide, page, man page), plain ASCII
// (--help), or code page 437 for the window's PC face.
enum class KeyText : uint8_t { Utf8, Ascii, Cp437 };

// A row's keys as a list gives them for a host, "Space, k" or "← / →"; empty when none of its
// chords works there.
std::string row_keys(const KeyRow& row, uint8_t host, KeyText text);

// A row's help as a list gives it for a host (the page's own where it has one).
std::string row_help(const KeyRow& row, uint8_t host, KeyText text);

// The rows that work in a host.
std::vector<const KeyRow*> rows_for(uint8_t host);

// --help's list of the window's keys: "  KEYS  HELP" lines under a heading.
std::string keys_help_text();
// The README's and the guide's table, markdown: the keys, what they do, where.
std::string keys_markdown();
