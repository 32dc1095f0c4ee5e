// A message that stays one line whatever the names in it hold.
#pragma once

#include <string>

// Line breaks (a name may hold them) written as \n and \r.
inline std::string one_line(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}
