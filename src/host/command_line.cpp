// The programs' command-line kit: reading values, writing --help's option rows.
#include "host/command_line.h"

#include <cstdlib>
#include <cstring>

#include "main/intro.h"

namespace {

constexpr size_t kHelpColumn = 20;  // where the help text starts

bool plain_digits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

bool split_option(std::string& arg, std::string& value) {
    if (arg.rfind("--", 0) != 0) return false;
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    value = arg.substr(eq + 1);
    arg.resize(eq);
    return true;
}

bool parse_wxh(const std::string& text, int max_width, int max_height, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    if (!plain_digits(w) || !plain_digits(h) || w.size() > 5 || h.size() > 5) return false;
    const int wide = std::atoi(w.c_str()), high = std::atoi(h.c_str());
    if (wide < 1 || high < 1 || wide > max_width || high > max_height) return false;
    width = wide;
    height = high;
    return true;
}

bool parse_seconds(const std::string& text, uint64_t& ns) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (text.empty() || whole.size() > 9 || decimals.size() > 9 || (dot != std::string::npos && decimals.empty()) ||
        !plain_digits(whole) || !plain_digits(decimals))
        return false;
    uint64_t value = std::strtoull(whole.c_str(), nullptr, 10) * 1'000'000'000;
    uint64_t scale = 100'000'000;
    for (char c : decimals) {
        value += static_cast<uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    ns = value;
    return true;
}

bool parse_time(const std::string& text, uint64_t& ns) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return parse_seconds(text, ns);
    const std::string minutes = text.substr(0, colon), rest = text.substr(colon + 1);
    uint64_t seconds = 0;
    if (minutes.empty() || minutes.size() > 7 || !plain_digits(minutes) || rest.size() < 2 ||
        !plain_digits(rest.substr(0, 2)) || (rest.size() > 2 && rest[2] != '.') || !parse_seconds(rest, seconds) ||
        seconds >= 60'000'000'000)
        return false;
    ns = std::strtoull(minutes.c_str(), nullptr, 10) * 60'000'000'000 + seconds;
    return true;
}

int scene_number(const std::string& name) {
    for (int i = 0; i < kSceneCount; ++i)
        if (name == kSceneNames[i]) return i;
    return -1;
}

void append_option_help(std::string& out, const char* name, const char* value, const char* help, const char* label) {
    std::string left = label != nullptr ? label : name;
    if (label == nullptr && value != nullptr) left = left + " " + value;
    out += "  " + left;
    size_t column = 2 + left.size();
    const char* line = help;
    do {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (length > 0) {
            out.append(column + 2 <= kHelpColumn ? kHelpColumn - column : 2, ' ');
            out.append(line, length);
        }
        out += '\n';
        column = 0;
        line += length + (end != nullptr ? 1 : 0);
    } while (*line != '\0');
}
