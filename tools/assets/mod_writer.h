// A four-channel ProTracker module ("M.K.") as plain data, and the bytes of its file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kModChannels = 4;
constexpr int kModRows = 64;
constexpr int kModSampleSlots = 31;
constexpr int kModNoteCount = 36;  // C-1 .. B-3
constexpr std::size_t kModHeaderBytes = 1084;
constexpr std::size_t kModPatternBytes = kModRows * kModChannels * 4;
constexpr std::size_t kModMaxSampleBytes = 65535 * 2;

// Amiga periods of C-1 .. B-3 at finetune 0; index 12 is C-2 (428).
extern const std::array<std::uint16_t, kModNoteCount> kModPeriods;

struct ModCell {
    std::uint8_t sample = 0;   // 1..31; 0 keeps the channel's sample
    std::uint16_t period = 0;  // 0: no note
    std::uint8_t effect = 0;   // 0x0..0xF
    std::uint8_t param = 0;
    bool operator==(const ModCell&) const = default;
};

// Indexed [row][channel].
using ModPattern = std::array<std::array<ModCell, kModChannels>, kModRows>;

struct ModSample {
    std::string name;               // at most 22 characters
    std::vector<std::int8_t> data;  // even length; the first two bytes are zero
    std::uint8_t finetune = 0;      // 0..15
    std::uint8_t volume = 64;       // 0..64
    std::size_t loop_start = 0;     // bytes, even
    std::size_t loop_length = 0;    // bytes, even; 0: plays once
};

struct ModSong {
    std::string title;                 // at most 20 characters
    std::vector<ModSample> samples;    // slots 1.. in order; at most 31
    std::vector<std::uint8_t> orders;  // 1..128 pattern numbers
    std::vector<ModPattern> patterns;  // exactly max(orders) + 1
};

// The period of note index 0..35 (C-1 .. B-3).
std::uint16_t mod_period(int note);

// Empty when the song cannot be stored as a module: names too long, odd or oversized sample
// data, sample data not starting with two zero bytes, a loop outside its sample, an order list
// of 0 or more than 128 entries, a pattern count that does not match the orders, a sample
// number above 31 or a period not in the table.
std::vector<std::uint8_t> write_mod(const ModSong& song);
