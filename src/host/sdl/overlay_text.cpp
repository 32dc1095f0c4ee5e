// The window's text over the picture, laid out.
#include "host/sdl/overlay_text.h"

#include <algorithm>

namespace {

// Where a line of `rest` at most `width` long ends: after the last break of the first kind
// that has one in it, else at the width.
size_t cut_at(const std::string& rest, size_t width) {
    const auto last = [&](auto breaks_after) -> size_t {
        for (size_t i = width; i > 1; --i) {
            if (breaks_after(i)) return i;
        }
        return 0;
    };
    // Two spaces part the fields of a line ("0:35.0 / 2:22.6  flame-title (5 of 10)").
    if (const size_t at = last([&](size_t i) { return rest[i - 1] == ' ' && rest[i - 2] == ' '; })) return at;
    if (const size_t at = last([&](size_t i) { return rest[i - 1] == ' ' || rest[i - 1] == ','; })) return at;
    if (const size_t at = last([&](size_t i) { return rest[i - 1] == '-' || rest[i - 1] == '+'; })) return at;
    return width;
}

}  // namespace

std::vector<std::string> wrapped(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width && width > 0) {
        const size_t cut = cut_at(rest, width);
        std::string line = rest.substr(0, cut);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        rest = rest.substr(cut);
        while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    }
    lines.push_back(rest);
    return lines;
}

void size_block(TextBlock& block) {
    size_t widest = 0;
    for (const std::string& line : block.lines) widest = std::max(widest, line.size());
    block.width = static_cast<int>(widest) * block.face.cell_w() + 2 * block.face.pad();
    block.height = static_cast<int>(block.lines.size()) * block.face.cell_h() + 2 * block.face.pad();
}

namespace {

std::vector<std::string> help_lines(const std::vector<std::string>& head,
                                    const std::vector<std::pair<std::string, std::string>>& rows, size_t columns) {
    std::vector<std::string> lines;
    for (const std::string& text : head) {
        for (std::string& line : wrapped(text, columns)) lines.push_back(std::move(line));
    }
    lines.emplace_back();
    size_t key_width = 0;
    for (const auto& row : rows) key_width = std::max(key_width, row.first.size());
    key_width = std::min(key_width, std::max(size_t{12}, columns / 3));
    const size_t help_width = columns > key_width + 1 ? columns - key_width - 1 : 1;
    for (const auto& [keys, help] : rows) {
        const std::vector<std::string> key_lines = wrapped(keys, key_width), help_part = wrapped(help, help_width);
        for (size_t i = 0; i < std::max(key_lines.size(), help_part.size()); ++i) {
            std::string line = i < key_lines.size() ? key_lines[i] : "";
            if (i < help_part.size()) {
                line.resize(key_width + 1, ' ');
                line += help_part[i];
            }
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

TextBlock help_block(const std::vector<std::string>& head, const std::vector<std::pair<std::string, std::string>>& rows,
                     int width, int height) {
    std::vector<TextFace> faces;
    for (int s = std::max(1, height / 600); s >= 1; --s) faces.push_back(TextFace{s, false});
    faces.push_back(TextFace{1, true});
    TextBlock block;
    for (const TextFace& face : faces) {
        const int margin = face.half ? face.pad() : 2 * face.pad();
        const int columns = (width - 2 * margin - 2 * face.pad()) / face.cell_w();
        if (columns < 20 && !face.half) continue;
        block.face = face;
        block.lines = help_lines(head, rows, static_cast<size_t>(std::max(columns, 1)));
        size_block(block);
        if (block.height > height - 2 * margin && !face.half) continue;
        break;
    }
    block.x = (width - block.width) / 2;
    block.y = std::max(0, (height - block.height) / 2);
    return block;
}
