// Build tool: writes the code page 437 glyphs of a unifont .hex file as a small .hex file of
// their own, so that the page ships 256 glyphs instead of the whole font.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "display/display.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_subset UNIFONT.hex OUT.hex\n");
        return 2;
    }
    std::set<char32_t> wanted;
    for (int code = 0; code < 256; ++code) wanted.insert(cp437_to_unicode(static_cast<uint8_t>(code)));
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "font_subset: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string out, line;
    size_t found = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 6) continue;
        const char32_t cp = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        if (wanted.count(cp) == 0) continue;
        out += line + "\n";
        ++found;
    }
    // Every code but 0 (blank) must have its glyph, or text would show holes.
    if (found + 1 < wanted.size()) {
        std::fprintf(stderr, "font_subset: %s holds only %zu of the %zu glyphs\n", argv[1], found, wanted.size());
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "font_subset: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
