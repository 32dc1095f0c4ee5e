// Command-line pieces both programs share.
#include "host/command_line.h"

#include <cstdlib>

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
    if (w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos || w.size() > 5 || h.size() > 5)
        return false;
    const int wide = std::atoi(w.c_str()), high = std::atoi(h.c_str());
    if (wide < 1 || high < 1 || wide > max_width || high > max_height) return false;
    width = wide;
    height = high;
    return true;
}
