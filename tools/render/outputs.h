// What intro-render writes besides the video: raw frame records, WAV files, and the
// blink phase of the text cursor in machine time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kRawRecordBytes = 8 + 4 + 64000 + 768 + 4000;

// One raw frame record: u64 LE machine time in ns; the mode byte (3, 0x13, or 0x80 for
// the coarse layout); three zero bytes; 64,000 bytes of display memory; the 768 colour
// register components (6-bit); the 4,000 bytes of the text screen.
void raw_record(uint64_t time, const VgaState& vga, uint8_t* out);

// A 16-bit PCM WAV file of interleaved stereo samples, written to an open file.
bool write_wav(std::FILE* file, const std::vector<int16_t>& samples, int rate);

// The text cursor (and blinking characters) shows for 16 refreshes and hides for 16, as a
// VGA blinks it; the refreshes are counted from machine time 0.
bool cursor_phase_on(uint64_t time);
