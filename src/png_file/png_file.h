// PNG files of RGB pictures; apart from the display so that a host without libpng needs none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

// The bytes of a PNG file of the picture.
bool encode_png(const RgbImage& image, std::vector<uint8_t>& bytes, std::string* error);
// The PNG file, written whole or not at all; the error is "cannot write PATH: reason".
bool write_png(const std::string& path, const RgbImage& image, std::string* error);
