// The text screen's face: the 8 x 16 glyphs of code page 437, their PSF reader, and code page
// 437 as Unicode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// 256 glyphs of 16 rows, one byte a row, bit 7 the leftmost pixel.
struct TextFont {
    std::array<std::array<uint8_t, 16>, 256> glyphs{};
};

// Reads the first 256 glyphs of a PSF 1 file held in memory (any Unicode table after them is
// not needed: the glyphs are in code page 437 order). False with a message when the bytes are
// not a PSF 1 file of 16-row glyphs or end before the 256th glyph; font is then unchanged.
bool read_psf_font(const uint8_t* bytes, size_t size, TextFont& font, std::string& error);

// The face the programs carry, read once from the copy of data/fonts/default8x16.psf compiled
// in (console-data's default8x16, GPL-2: see the note beside that file).
const TextFont& text_face();

// The Unicode code point that shows code page 437's character `code` (the graphic
// characters for the control codes; 0 shows blank).
char32_t cp437_to_unicode(uint8_t code);
// Console text as UTF-8: bytes below 0x80 pass unchanged (so do newlines and other control
// codes), the rest become their code page 437 characters.
std::string cp437_to_utf8(const char* bytes, size_t count);
