// Writes 256-colour PCX files of the kind the show's picture loader reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art_common.h"

// The whole file: 128-byte header, run-length body line by line, 0x0C, then the palette
// with each 6-bit component widened to 8 bits. The width must be even.
std::vector<uint8_t> encode_pcx(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                                const Palette6& palette);
