// Frame and sample times on the machine clock, and the show's sound mixed in step with it:
// the one rule the virtual host, the renderer and the page share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/music.h"

// Machine time of frame j at `fps` frames a second, in whole ns (rounded down).
inline uint64_t frame_time(uint64_t j, double fps) {
    return static_cast<uint64_t>(std::floor(static_cast<long double>(j) * 1e9L / static_cast<long double>(fps)));
}

// Sound samples with a time below t: n / rate < t seconds, that is n < t * rate / 1e9. In 64
// bits below 9.2 days of machine time, which spares WebAssembly a 128-bit division per call.
inline uint64_t sound_samples_before(uint64_t t) {
    if (t < UINT64_MAX / kMixRate - 1'000'000'000) return (t * kMixRate + 999'999'999) / 1'000'000'000;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

struct SoundClock {
    uint64_t samples_done = 0;  // sample frames delivered, from machine time 0
    bool music_started = false;
    uint64_t music_offset = 0;    // the sample at which the music's sample 0 plays
    std::vector<int16_t> buffer;  // scratch, stereo
};

// Delivers every sample frame with a time below `at`, in pieces of at most `most` frames,
// as out(samples, frames): silence until the play call's sample, then the music as mixed.
template <class Out>
void deliver_sound_until(SoundClock& clock, uint64_t at, size_t most, Out&& out) {
    if (!clock.music_started && music_is_playing()) {
        clock.music_started = true;
        clock.music_offset = sound_samples_before(music_play_time_ns());
    }
    const uint64_t due = sound_samples_before(at);
    while (clock.samples_done < due) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(due - clock.samples_done, most));
        clock.buffer.resize(2 * n);
        if (clock.music_started && clock.samples_done >= clock.music_offset) {
            music_mix(clock.buffer.data(), n);
        } else {
            if (clock.music_started)
                n = static_cast<size_t>(std::min<uint64_t>(n, clock.music_offset - clock.samples_done));
            std::fill(clock.buffer.begin(), clock.buffer.end(), int16_t{0});
        }
        out(static_cast<const int16_t*>(clock.buffer.data()), n);
        clock.samples_done += n;
    }
}
