// What the window writes over the picture, laid out in the PC's text face without SDL: the
// help's lines and the face they take to fit the picture, and lines wrapped to a width.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The face at a whole scale, or with its rows taken in pairs (8 rows a glyph) where the full
// face does not fit.
struct TextFace {
    int scale = 1;
    bool half = false;
    int cell_w() const { return 8 * scale; }
    int cell_h() const { return (half ? 8 : 16) * scale; }
    int pad() const { return 4 * scale; }
};

// `text` in lines of at most `width` characters, broken where it can be after two spaces (a
// gap between fields), else after a space or a comma, else after a hyphen or a plus, else
// anywhere.
std::vector<std::string> wrapped(const std::string& text, size_t width);

// A block of lines on its panel: where, and in which face.
struct TextBlock {
    TextFace face;
    std::vector<std::string> lines;
    int x = 0, y = 0, width = 0, height = 0;  // the panel, in pixels from the picture's corner
};

// The panel a block of lines takes in a face: the widest line, every line, a pad around.
void size_block(TextBlock& block);

// The help in the middle of a picture of width x height: the head, a blank line, then each
// row's keys in a column of their own beside what they do, either wrapped to its column; in
// the largest face whose lines fit (the full face at most one scale for each 600 rows, down to
// the half face, which is taken whether or not it fits).
TextBlock help_block(const std::vector<std::string>& head, const std::vector<std::pair<std::string, std::string>>& rows,
                     int width, int height);
