// Writes the finale's glyph sheet: a count, then each glyph's size, offsets and pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/assets.h"

// Numbers are signed 16-bit, least significant byte first.
std::vector<uint8_t> encode_glyph_sheet(const std::vector<Glyph>& glyphs);
