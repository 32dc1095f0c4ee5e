// The show's tune: its samples, patterns and order list, its sections and its declared silences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "music/music.h"
#include "show_clock.h"

// The show mixes at kMixRate. libxmp mixes a whole number of samples a tick, 22,222 * 2.5 / BPM
// truncated: 444 at 125 BPM, so a row of six ticks lasts 2,664 samples (119.88 ms).
constexpr int kMusicSpeed = 6;
int music_tick_samples(int bpm);

// Sample slots (1-based, as the patterns name them): the drums first, then the pitched ones.
enum MusicSample : int {
    kKick = 1,
    kSnare,
    kClosedHat,
    kOpenHat,
    kCrash,
    kBass,
    kLead,
    kPad,
    kPluck,
    kMinorStab,
    kMajorStab,
};
// The samples in slot order.
std::vector<ModSample> music_instruments();
// The names of the empty sample slots after the instruments: the tune's credits, a line each
// (at most 22 characters).
constexpr const char* kMusicComposer = "cadence";
std::vector<std::string> music_credits();

// Channels, panned left, right, right, left: the kit (kick, snare and hats) on the left; the bass
// on the right; the chords (stabs, the arpeggiated pad, plucks) and the crash on the right; the
// lead (or in the quiet parts a pad or plucks) on the left. In the fills the lead's channel
// doubles the snare.
constexpr int kDrumChannel = 0;
constexpr int kBassChannel = 1;
constexpr int kChordChannel = 2;
constexpr int kLeadChannel = 3;

struct MusicSection {
    std::string name;
    int first_order = 0;
    int order_count = 0;
};

// How the tune lies on the show's clock: the order positions, each a pattern of whole bars (the
// last before a sync point may end on a beat, or an eighth), and when libxmp starts each (in
// samples from the play call). Each pattern sets its tempo on its first row, one tempo with steps
// of at most 2 BPM, so that the scenes' starts fall on order starts.
struct MusicLayout {
    std::vector<int> order_rows;
    std::vector<std::int64_t> order_starts;
    std::vector<int> scene_orders;  // per scene from the wave curtain on: the order it starts on
    int flash_order = 0;            // the order whose first row is the flash
    int last_chord_order = 0;       // the order whose first row is the last chord, with the last word
    std::int64_t end_sample = 0;    // where the pass ends
    std::vector<MusicSection> sections;
};

// A stretch of the pass that the tune means to be (nearly) silent.
struct SilentSpan {
    double start_seconds = 0;
    double end_seconds = 0;
};

// A minor, throughout: i-VI-III-VII (Am F C G) under the hook, i-iv-VI-V (Am Dm F E) in the
// break and the first half of theme B; the outro ends VI-VII-iv-V-i (F G Dm E Am), the tonic
// struck with the finale's last word.
ModSong compose_music();
// The layout compose_music() writes, computed from show_clock().
const MusicLayout& music_layout();
// The tune make-assets would write, and its layout, were the show's times these.
ModSong compose_music_for(const ShowClock& clock, MusicLayout& layout);
const std::vector<MusicSection>& music_sections();
const std::vector<SilentSpan>& music_silent_spans();
