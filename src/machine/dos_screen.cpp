// The stand-in DOS screen: the same data files give the same screen in every host.
#include "machine/dos_screen.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Composes a DIR listing as a list of strings, then paints it into the text cells of the given VGA
// state. Each data file that stat finds as a regular file adds a line with its padded name and
// comma-grouped size, and counts towards the summary. Painting starts by blanking the whole
// screen, so no earlier text remains.
std::string with_thousands(unsigned long long n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
        // (six left) and i = 4 (three left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// "RUVOIN   SPR" as DIR shows an 8.3 name.
std::string dos_name(const std::string& name) {
    const size_t dot = name.find('.');
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // resize also cuts longer parts, so the columns stay aligned.
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + " " + ext;
}

}  // namespace

void build_dos_screen(VgaState& vga, const std::string& folder) {
    std::vector<std::string> lines = {"", "C:\\INTRO>dir", "", " Volume in drive C is VELK", " Directory of C:\\INTRO",
                                      ""};
    unsigned long long total = 0;
    int files = 0;
    for (const char* name : kDataFiles) {
        struct stat st {};
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        char line[81];
        std::snprintf(line, sizeof line, "%s %13s", dos_name(name).c_str(),
                      with_thousands(static_cast<unsigned long long>(st.st_size)).c_str());
        lines.emplace_back(line);
        total += static_cast<unsigned long long>(st.st_size);
        ++files;
    }
    char summary[81];
    std::snprintf(summary, sizeof summary, "%9d file(s) %14s bytes", files, with_thousands(total).c_str());
    lines.emplace_back(summary);
    lines.emplace_back("");
    lines.emplace_back("C:\\INTRO>intro");

    for (int i = 0; i < 2000; ++i) {
        vga.text[2 * i] = 0x20;
        vga.text[2 * i + 1] = 0x07;
    }
    int row = 0;
    // With all six files there are 6 + 6 + 3 = 15 lines, within the 25 rows. Only the column is
    // checked here, so the list must not outgrow the screen.
    for (const std::string& line : lines) {
        for (size_t c = 0; c < line.size() && c < 80; ++c)
            vga.text[2 * (row * 80 + static_cast<int>(c))] = static_cast<uint8_t>(line[c]);
        ++row;
    }
    vga.cursor_row = static_cast<uint8_t>(row);
    vga.cursor_col = 0;
}
