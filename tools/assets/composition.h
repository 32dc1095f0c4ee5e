// The show's tune: its samples, patterns and order list, its sections and its declared silences.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "music/music.h"

// The show mixes at kMixRate. libxmp mixes a whole number of samples a tick, 22,222 * 2.5 / BPM
// truncated: 444 at 125 BPM, so a row of six ticks lasts 2,664 samples (119.88 ms).
constexpr int kMusicSpeed = 6;
int music_tick_samples(int bpm);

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

// The show's clock as the tune is laid out against it: machine times in ns of the play call,
// the ten scene starts, the moment the flame title's flash is at full white, and the end of
// the show without a key.
constexpr int kShowScenes = 10;
struct ShowClock {
    std::uint64_t play_call = 0;
    std::array<std::uint64_t, kShowScenes> scene_starts{};
    std::uint64_t flash = 0;
    std::uint64_t end = 0;
};
const ShowClock& show_clock();

struct MusicSection {
    std::string name;
    int first_order = 0;
    int order_count = 0;
};

// How the tune lies on the show's clock: the order positions, each a pattern cut short by a
// break where the scene wants, and when libxmp starts each (in samples from the play call).
// The tempo moves a little around 125 BPM so that the scenes' starts fall on order starts.
struct MusicLayout {
    std::vector<int> order_rows;
    std::vector<std::int64_t> order_starts;
    std::vector<int> scene_orders;  // per scene from the wave curtain on: the order it starts on
    int flash_order = 0;            // the order whose first row is the flash
    std::int64_t end_sample = 0;    // where the pass ends
    std::vector<MusicSection> sections;
};

// A stretch of the pass that the tune means to be (nearly) silent.
struct SilentSpan {
    double start_seconds = 0;
    double end_seconds = 0;
};

// A minor, throughout: i-VI-III-VII (Am F C G), with i-iv-VI-V (Am Dm F E) in the break and
// the second half of theme B; the outro ends on VII-iv-V (G Dm E), which leads back to the start.
ModSong compose_music();
// The layout compose_music() writes, computed from show_clock().
const MusicLayout& music_layout();
// The tune make-assets would write, and its layout, were the show's times these.
ModSong compose_music_for(const ShowClock& clock, MusicLayout& layout);
const std::vector<MusicSection>& music_sections();
const std::vector<SilentSpan>& music_silent_spans();
