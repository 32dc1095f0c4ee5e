// The player's key table and the lists written from it.
#include "host/player/keys.h"

#include <algorithm>

namespace {

constexpr uint8_t kModsThatCount = kCtrl | kAlt | kGui;

const std::vector<KeyRow> kTable = {
    {{{Key::Space}, {Key::K}},
     Action::Pause,
     Action::Pause,
     "pause / go on",
     "pause / go on; on a focused button, that button",
     kBoth},
    {{{Key::Left}, {Key::Right, 0, kBoth, true}}, Action::Back5, Action::On5, "5 s back / on", nullptr, kBoth},
    {{{Key::J}, {Key::L, 0, kBoth, true}}, Action::Back10, Action::On10, "10 s back / on", nullptr, kBoth},
    {{{Key::Up}, {Key::Down, 0, kBoth, true}, {Key::Plus}, {Key::Minus, 0, kBoth, true}},
     Action::VolumeUp,
     Action::VolumeDown,
     "volume up / down",
     nullptr,
     kBoth},
    {{{Key::M}}, Action::Mute, Action::Mute, "mute / unmute", nullptr, kBoth},
    {{{Key::F}, {Key::F11, 0, kWindow}, {Key::Enter, kAlt}},
     Action::FullScreen,
     Action::FullScreen,
     "full screen on / off",
     nullptr,
     kBoth},
    {{{Key::Escape}}, Action::Escape, Action::Escape, "leave help or full screen", nullptr, kBoth},
    {{{Key::Digit}}, Action::Jump, Action::Jump, "to 0%, 10% ... 90%", nullptr, kBoth},
    {{{Key::Comma}, {Key::Period, 0, kBoth, true}},
     Action::FrameBack,
     Action::FrameOn,
     "frame back / on (paused)",
     nullptr,
     kBoth},
    {{{Key::Home}, {Key::End, 0, kBoth, true}},
     Action::Start,
     Action::Closing,
     "the start / the closing",
     nullptr,
     kBoth},
    {{{Key::PageUp}, {Key::PageDown, 0, kBoth, true}},
     Action::ScenePrev,
     Action::SceneNext,
     "the scene before / after",
     nullptr,
     kBoth},
    {{{Key::Q, 0, kWindow}, {Key::F4, kAlt, kWindow}}, Action::Quit, Action::Quit, "quit", nullptr, kWindow},
    {{{Key::S, 0, kWindow}, {Key::F12, 0, kWindow}},
     Action::Screenshot,
     Action::Screenshot,
     "save a screenshot",
     nullptr,
     kWindow},
    {{{Key::H}, {Key::Question}}, Action::Help, Action::Help, "help: keys, time, scene", nullptr, kBoth},
    {{{Key::R}}, Action::ReducedFlashing, Action::ReducedFlashing, "reduced flashing on / off", nullptr, kBoth},
    {{{Key::Click}}, Action::Click, Action::Click, "pause / go on", "pause / go on, on the picture", kBoth},
    {{{Key::DoubleClick}}, Action::DoubleClick, Action::DoubleClick, "full screen, pause kept", nullptr, kBoth},
    {{{Key::WheelUp, 0, kWindow}, {Key::WheelDown, 0, kWindow, true, true}},
     Action::VolumeUp,
     Action::VolumeDown,
     "volume up / down",
     nullptr,
     kWindow},
    {{{Key::Tab, 0, kPage}}, Action::FocusNext, Action::FocusNext, "moves the focus", nullptr, kPage},
    {{{Key::Other}}, Action::ToShow, Action::ToShow, "go to the show", nullptr, kBoth},
};

struct KeyName {
    const char* utf8;
    const char* ascii;
    const char* cp437;
};

KeyName name_of(Key key) {
    switch (key) {
        case Key::Space: return {"Space", "Space", "Space"};
        case Key::K: return {"k", "k", "k"};
        case Key::J: return {"j", "j", "j"};
        case Key::L: return {"l", "l", "l"};
        case Key::Left: return {"\u2190", "Left", "\x1B"};
        case Key::Right: return {"\u2192", "Right", "\x1A"};
        case Key::Up: return {"\u2191", "Up", "\x18"};
        case Key::Down: return {"\u2193", "Down", "\x19"};
        case Key::Plus: return {"+", "+", "+"};
        case Key::Minus: return {"\u2212", "-", "-"};
        case Key::M: return {"m", "m", "m"};
        case Key::F: return {"f", "f", "f"};
        case Key::F4: return {"F4", "F4", "F4"};
        case Key::F11: return {"F11", "F11", "F11"};
        case Key::F12: return {"F12", "F12", "F12"};
        case Key::Enter: return {"Enter", "Enter", "Enter"};
        case Key::Escape: return {"Esc", "Esc", "Esc"};
        case Key::Digit: return {"0\u20139", "0-9", "0-9"};
        case Key::Comma: return {",", ",", ","};
        case Key::Period: return {".", ".", "."};
        case Key::Home: return {"Home", "Home", "Home"};
        case Key::End: return {"End", "End", "End"};
        case Key::PageUp: return {"Page Up", "Page Up", "PgUp"};
        case Key::PageDown: return {"Page Down", "Page Down", "PgDn"};
        case Key::Q: return {"q", "q", "q"};
        case Key::S: return {"s", "s", "s"};
        case Key::H: return {"h", "h", "h"};
        case Key::Question: return {"?", "?", "?"};
        case Key::R: return {"r", "r", "r"};
        case Key::Tab: return {"Tab", "Tab", "Tab"};
        case Key::Click: return {"click", "click", "click"};
        case Key::DoubleClick: return {"double-click", "double-click", "double-click"};
        case Key::WheelUp:
        case Key::WheelDown: return {"wheel", "wheel", "wheel"};
        case Key::Other: return {"other keys", "other keys", "other keys"};
        case Key::None: break;
    }
    return {"", "", ""};
}

std::string chord_text(const KeyChord& chord, KeyText text) {
    const KeyName name = name_of(chord.key);
    std::string out;
    if (chord.mods & kCtrl) out += "Ctrl+";
    if (chord.mods & kAlt) out += "Alt+";
    if (chord.mods & kGui) out += "Super+";
    switch (text) {
        case KeyText::Utf8: out += name.utf8; break;
        case KeyText::Ascii: out += name.ascii; break;
        case KeyText::Cp437: out += name.cp437; break;
    }
    return out;
}

// The help texts are ASCII but for a few signs, which code page 437 and plain ASCII lack.
std::string help_text(const char* help, KeyText text) {
    std::string out = help;
    if (text == KeyText::Utf8) {
        for (size_t at; (at = out.find("...")) != std::string::npos;) out.replace(at, 3, "\u2026");
    }
    return out;
}

void pad_to(std::string& line, size_t width) {
    if (line.size() < width) line.append(width - line.size(), ' ');
}

// A row's cell for the README's page column: "the same" when the page does what the window
// does, with the keys it takes when they differ.
std::string page_cell(const KeyRow& row) {
    if ((row.where & kPage) == 0) return "\u2014";
    if (row.page_help != nullptr && row.where == kBoth) return row.page_help;
    if ((row.where & kWindow) == 0) return help_text(row.help, KeyText::Utf8);
    const std::string window = row_keys(row, kWindow, KeyText::Utf8), page = row_keys(row, kPage, KeyText::Utf8);
    return window == page ? "the same" : "the same with " + page;
}

}  // namespace

const std::vector<KeyRow>& key_table() { return kTable; }

Action key_action(Key key, uint8_t mods, uint8_t host) {
    if (key == Key::None || key == Key::Other) return Action::ToShow;
    for (const KeyRow& row : kTable) {
        for (const KeyChord& chord : row.chords) {
            if (chord.key == Key::None) break;
            if (chord.key == key && (chord.where & host) != 0 && chord.mods == (mods & kModsThatCount))
                return chord.other ? row.other_action : row.action;
        }
    }
    return Action::ToShow;
}

std::string row_keys(const KeyRow& row, uint8_t host, KeyText text) {
    std::string out;
    bool other = false;  // the chord listed last does the other action
    for (const KeyChord& chord : row.chords) {
        if (chord.key == Key::None) break;
        if ((chord.where & host) == 0 || chord.hidden) continue;
        if (!out.empty()) out += chord.other && !other ? " / " : ", ";
        out += chord_text(chord, text);
        other = chord.other;
    }
    return out;
}

std::string row_help(const KeyRow& row, uint8_t host, KeyText text) {
    return help_text(host == kPage && row.page_help != nullptr ? row.page_help : row.help, text);
}

std::vector<const KeyRow*> rows_for(uint8_t host) {
    std::vector<const KeyRow*> rows;
    for (const KeyRow& row : kTable) {
        if ((row.where & host) != 0 && !row_keys(row, host, KeyText::Utf8).empty()) rows.push_back(&row);
    }
    return rows;
}

std::string keys_help_text() {
    std::string out = "Keys and mouse in the window:\n";
    for (const KeyRow* row : rows_for(kWindow)) {
        std::string line = "  " + row_keys(*row, kWindow, KeyText::Ascii);
        pad_to(line, 22);
        out += line + " " + row_help(*row, kWindow, KeyText::Ascii) + "\n";
    }
    return out;
}

std::string keys_markdown() {
    std::string out = "| key | window | page |\n|---|---|---|\n";
    for (const KeyRow& row : kTable) {
        const std::string window = (row.where & kWindow) != 0 ? help_text(row.help, KeyText::Utf8) : "\u2014";
        out += "| " + row_keys(row, kBoth, KeyText::Utf8) + " | " + window + " | " + page_cell(row) + " |\n";
    }
    return out;
}
