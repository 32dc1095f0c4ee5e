// The stand-in DOS screen: the same data files give the same screen in every host.
#include "machine/dos_screen.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// When a directory entry was last written, as DIR shows it.
struct Stamp {
    int month, day, year;  // year: two digits
    int hour, minute;      // hour: 0..23
};

// The disk and the folder the show starts from. Nothing here comes from the host's own
// file system but the data files' sizes, so the same data gives the same screen.
constexpr const char* kVolumeLabel = "VELK";
constexpr const char* kVolumeSerial = "1C4F-3A07";
constexpr unsigned long long kBytesFree = 212'467'712;  // 25,936 clusters of 8 KiB
constexpr unsigned long long kProgramSize = 70'318;     // INTRO.EXE
constexpr Stamp kFolderMade{8, 14, 95, 21, 12};
constexpr Stamp kProgramBuilt{8, 16, 95, 23, 47};
// The data files in kDataFiles' order: intro.mod, pal.spr, ruvo.spr, ruvoin.spr, text.spr,
// velk.spr.
constexpr Stamp kDataFileStamps[] = {{8, 16, 95, 22, 51}, {8, 16, 95, 21, 40}, {8, 16, 95, 22, 6},
                                     {8, 16, 95, 22, 22}, {8, 16, 95, 23, 14}, {8, 16, 95, 21, 58}};
static_assert(std::size(kDataFileStamps) == std::size(kDataFiles));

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

// "RUVOIN   SPR" as DIR shows an 8.3 name: the name padded to 8, a space, the extension to 3.
std::string dos_name(const std::string& name) {
    const size_t dot = name[0] == '.' ? std::string::npos : name.find('.');  // "." and ".." are all name
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + " " + ext;
}

// One entry: the name, the size right-aligned in 14 columns (or <DIR> at the field's second
// column), the date as mm-dd-yy and the time on the 12-hour clock, "11:47p", " 9:12p".
std::string entry_line(const std::string& name, const std::string& size, Stamp s) {
    const int hour12 = s.hour % 12 == 0 ? 12 : s.hour % 12;
    char line[96];
    std::snprintf(line, sizeof line, "%s%14s %02d-%02d-%02d  %2d:%02d%c", dos_name(name).c_str(), size.c_str(), s.month,
                  s.day, s.year, hour12, s.minute, s.hour < 12 ? 'a' : 'p');
    return line;
}

std::string directory_line(const std::string& name, Stamp s) { return entry_line(name, " <DIR>        ", s); }

std::string file_line(const std::string& name, unsigned long long size, Stamp s) {
    return entry_line(name, with_thousands(size), s);
}

}  // namespace

void build_dos_screen(VgaState& vga, const std::string& folder) {
    std::vector<std::string> lines = {"",
                                      "C:\\INTRO>dir",
                                      "",
                                      std::string(" Volume in drive C is ") + kVolumeLabel,
                                      std::string(" Volume Serial Number is ") + kVolumeSerial,
                                      " Directory of C:\\INTRO",
                                      "",
                                      directory_line(".", kFolderMade),
                                      directory_line("..", kFolderMade),
                                      file_line("intro.exe", kProgramSize, kProgramBuilt)};
    // DIR counts every entry it lists, the two folders among them.
    int entries = 3;
    unsigned long long total = kProgramSize;
    for (size_t i = 0; i < std::size(kDataFiles); ++i) {
        const char* name = kDataFiles[i];
        struct stat st {};
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto size = static_cast<unsigned long long>(st.st_size);
        lines.push_back(file_line(name, size, kDataFileStamps[i]));
        total += size;
        ++entries;
    }
    // The two totals right-aligned on one column, 6 past the sizes'.
    char summary[96];
    std::snprintf(summary, sizeof summary, "%9d file(s)%15s bytes", entries, with_thousands(total).c_str());
    lines.emplace_back(summary);
    std::snprintf(summary, sizeof summary, "%17s%15s bytes free", "", with_thousands(kBytesFree).c_str());
    lines.emplace_back(summary);
    lines.emplace_back("");
    lines.emplace_back("C:\\INTRO>intro");

    for (int i = 0; i < 2000; ++i) {
        vga.text[2 * i] = 0x20;
        vga.text[2 * i + 1] = 0x07;
    }
    int row = 0;
    for (const std::string& line : lines) {
        for (size_t c = 0; c < line.size() && c < 80; ++c)
            vga.text[2 * (row * 80 + static_cast<int>(c))] = static_cast<uint8_t>(line[c]);
        ++row;
    }
    vga.cursor_row = static_cast<uint8_t>(row);
    vga.cursor_col = 0;
}
