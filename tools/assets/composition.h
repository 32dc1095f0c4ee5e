// The show's tune: its samples, patterns and order list, its sections and its declared silences.
#pragma once

#include <string>
#include <vector>

#include "mod_writer.h"

// Speed 6 at 125 BPM: six 20 ms ticks a row, four rows a beat, a pattern of 7.68 s.
constexpr double kMusicRowSeconds = 0.12;
constexpr double kMusicPatternSeconds = kMusicRowSeconds * kModRows;

// Sample slots (1-based, as the patterns name them).
enum MusicSample : int {
    kKick = 1,
    kSnare,
    kClosedHat,
    kOpenHat,
    kBass,
    kLead,
    kPad,
    kPluck,
};

// Channels: drums on one (kick, snare and hats never overlap), bass, chords, lead.
constexpr int kDrumChannel = 0;
constexpr int kBassChannel = 1;
constexpr int kChordChannel = 2;
constexpr int kLeadChannel = 3;

struct MusicSection {
    std::string name;
    int first_order = 0;
    int order_count = 0;
};

// A stretch of the pass that the tune means to be (nearly) silent.
struct SilentSpan {
    double start_seconds = 0;
    double end_seconds = 0;
};

// A minor, throughout: i-VI-III-VII (Am F C G), with i-iv-VI-V (Am Dm F E) in the break,
// the second half of theme B and the end of the outro, which leads back to the start.
ModSong compose_music();
const std::vector<MusicSection>& music_sections();
const std::vector<SilentSpan>& music_silent_spans();
