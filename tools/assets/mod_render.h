// Plays a module through libxmp into memory, for the preview WAV and for the checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModRender {
    bool loaded = false;
    std::string type;  // libxmp's name of the format, e.g. "M.K."
    int channels = 0;
    int instruments = 0;
    int samples = 0;
    int total_time_ms = 0;  // libxmp's own scan of the song
    int rate = 0;
    std::vector<std::int16_t> pass;        // interleaved stereo: one pass, up to the loop
    std::vector<std::int16_t> after_loop;  // the first frames that follow the loop
};

// Renders one pass of the module (until libxmp reports that the order list looped) at
// `rate` Hz, 16-bit stereo, mixed as the show mixes it (its stereo separation); then `after_loop_ms` more.
ModRender render_mod(const std::vector<std::uint8_t>& bytes, int rate, int after_loop_ms);
