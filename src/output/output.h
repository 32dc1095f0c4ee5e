// The output kit: the bytes of PNG pictures and WAV sound, and PNG files written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

// The bytes of a PNG file of 8-bit rows, top first: 3 bytes a pixel (RGB) or 4 (RGBA).
bool encode_png(int width, int height, int channels, const uint8_t* pixels, std::vector<uint8_t>& bytes,
                std::string& error);
bool encode_png(const RgbImage& image, std::vector<uint8_t>& bytes, std::string& error);
// The PNG file, written whole or not at all; the error is "cannot write PATH: reason".
bool write_png(const std::string& path, const RgbImage& image, std::string& error);

// A WAV file of 16-bit stereo at rate: interleaved left, right. Empty when the sound does not
// fit the format's 4 GB.
std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& stereo, int rate);
