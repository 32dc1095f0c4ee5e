// What intro-render writes besides the video: raw frame records and WAV files; and the check
// of its outputs before a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "options.h"

constexpr size_t kRawRecordBytes = 8 + 4 + 64000 + 768 + 4000;

// One raw frame record: u64 LE machine time in ns; the mode byte (3, 0x13, or 0x80 for
// the coarse layout); three zero bytes; 64,000 bytes of display memory; the 768 colour
// register components (6-bit); the 4,000 bytes of the text screen.
void raw_record(uint64_t time, const VgaState& vga, uint8_t* out);

// The outputs of a command line against each other and the data files, before any work:
// false with one line on the first fault (two outputs that are one file, an output on a data
// file or a frame of --frames, a video that cannot be seeked, a name that is not the format's).
bool check_outputs(const RenderOptions& options, std::string& error);
