// The module-player layer over libxmp: detect, load, play, volume, ramp, stop, free.
#pragma once

#include <cstddef>
#include <cstdint>

struct Module;  // a loaded module; owned by whoever loaded it until music_free

constexpr int32_t kMixRate = 22222;
// libxmp's stereo separation in percent. The module's channels are panned hard left, right,
// right, left; at 50 each channel plays at 3:1 between the ears, so no part is in one ear only.
// xmp_start_player resets it to 100, so it is set after each start.
constexpr int kStereoSeparation = 50;
// A module larger than this counts as missing and is never read: a four-channel module is
// rarely over 1 MB, and the player would read a huge one whole before the show goes on.
constexpr long long kMaxModuleBytes = 16ll << 20;

// 0 when a card (an audio output) was found; the settings are then 544, 7 and 1.
int32_t music_detect(uint16_t& port, uint8_t& irq, uint8_t& dma);
Module* music_load(const char* file_name);
void music_play(Module* module, int32_t channels, int32_t rate, uint16_t port, uint8_t irq, uint8_t dma, int32_t flags);
// Master volume 0, 1, ... 192 with a delay of 6 ms after each setting.
void music_ramp_up();
void music_set_volume(uint8_t volume);
void music_stop();
void music_free(Module* module);

// For the hosts: the mixed sound as interleaved stereo 16-bit frames at kMixRate, after
// the master gain (sample * volume / 256, truncated). Writes silence when nothing plays.
// Safe to call from an audio thread.
bool music_is_playing();
uint64_t music_play_time_ns();
void music_mix(int16_t* out, size_t frames);
