// The tune written out section by section: the kit, the bass, the chords, the hook.
#include "section_writers.h"

#include <algorithm>
#include <cstdlib>

#include "synth.h"

namespace {

constexpr int kChordRows = 32;

int third_of(Chord c) { return c.minor ? 3 : 4; }
int arpeggio_of(Chord c) { return (third_of(c) << 4) | 7; }

// "A-2", "G#3": note index 0..35 (C-1 .. B-3).
int note(const char* name) {
    static constexpr int kClasses[7] = {9, 11, 0, 2, 4, 5, 7};
    const int letter = name[0] - 'A';
    const int octave = name[2] - '1';
    if (letter < 0 || letter > 6 || octave < 0 || octave > 2) std::abort();
    return octave * 12 + kClasses[letter] + (name[1] == '#' ? 1 : 0);
}

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

constexpr int kArpeggio = 0x0;
constexpr int kPortamento = 0x3;
constexpr int kVibrato = 0x4;
constexpr int kVolumeSlide = 0xA;
constexpr int kSetVolume = 0xC;
constexpr int kExtended = 0xE;

void put_note(Score& s, int channel, int row, int sample, int note_index, int effect = 0, int param = 0) {
    ModCell* c = s.at(row, channel);
    if (c == nullptr) return;
    c->sample = byte(sample);
    c->period = mod_period(note_index);
    c->effect = byte(effect);
    c->param = byte(param);
}

void put_effect(Score& s, int channel, int row, int effect, int param) {
    ModCell* c = s.at(row, channel);
    if (c == nullptr) return;
    c->effect = byte(effect);
    c->param = byte(param);
}

// --- drums -----------------------------------------------------------------------------

constexpr int kDrumNote = 24;  // C-3: the rate the drums were built for

// Root position in the chord stabs' octave: A-1 .. G#2, so the stab sits under the lead.
int stab_note(Chord c) { return c.root >= 9 ? c.root : 12 + c.root; }

// One row of the kit on one channel: K kick, k soft kick, S snare, s ghost snare, h hat,
// H accented hat, o open hat, c open hat cut short, C crash, . nothing.
// `level` scales the volumes (64 = as written).
void drum_hit(Score& s, int channel, int row, char hit, int level) {
    int sample = 0, volume = 0;
    // One drum a line.
    // clang-format off
    switch (hit) {
        case 'K': sample = kKick; volume = 64; break;
        case 'k': sample = kKick; volume = 40; break;
        case 'S': sample = kSnare; volume = 58; break;
        case 's': sample = kSnare; volume = 22; break;
        case 'h': sample = kClosedHat; volume = 30; break;
        case 'H': sample = kClosedHat; volume = 44; break;
        case 'o': sample = kOpenHat; volume = 30; break;
        case 'C': sample = kCrash; volume = 44; break;
        case 'c': put_note(s, channel, row, kOpenHat, kDrumNote, kExtended, 0xC2); return;
        default: return;
    }
    // clang-format on
    put_note(s, channel, row, sample, kDrumNote, kSetVolume, std::min(64, volume * level / 64));
}

// A bar of the kit on the drum channel: kick, snare and the hats between them, as one player's
// hands and feet.
void drum_bar(Score& s, int row, const char* hits, int level = 64, int from = 0) {
    for (int r = from; r < kBarRows; ++r) drum_hit(s, kDrumChannel, row + r, hits[r], level);
}

// A snare roll rising from `from_volume` to `to_volume`; in its second half the lead's channel
// doubles every other hit a tone higher, so the roll thickens as it climbs.
void snare_roll(Score& s, int row, int rows, int from_volume, int to_volume) {
    for (int r = 0; r < rows; ++r) {
        const int volume = from_volume + (to_volume - from_volume) * r / std::max(1, rows - 1);
        put_note(s, kDrumChannel, row + r, kSnare, kDrumNote - (r % 2), kSetVolume, volume);
        if (2 * r >= rows && r % 2 == 1)
            put_note(s, kLeadChannel, row + r, kSnare, kDrumNote + 2, kSetVolume, volume * 3 / 4);
    }
}

// The grooves, a bar each: the kick on the beat, the snare on the backbeat, the hats on the
// off-beats where the kick and snare have rung out.
constexpr const char* kFourOnFloor = "K.h.K.h.K.h.K.hH";
constexpr const char* kGrooveA = "K.h.S.h.K.hKS.h.";
constexpr const char* kGrooveA2 = "K.h.S.hkK.hKS.oh";
constexpr const char* kGrooveAFill = "K.h.S.h.K.S.SSSS";
constexpr const char* kGrooveB = "K.hkS.h.K.kKS.hs";
constexpr const char* kGrooveBFill = "K.hkS.h.K.S.SsSS";
constexpr const char* kGrooveClimax = "K.o.S.okK.oKS.oH";
constexpr const char* kLightGroove = "K.h.h.h.K.h.S.h.";

// Drums bar by bar: `main`, every fourth bar `turn`, and `last` in the final bar, which is cut
// from its front when the segment ends inside a bar so the fill still runs up to the cut.
void drum_run(Score& s, int row, int rows, const char* main, const char* turn, const char* last, int level = 64) {
    for (int b = 0; b * kBarRows < rows; ++b) {
        const int at = row + b * kBarRows;
        const int left = rows - b * kBarRows;
        if (left <= kBarRows) {
            drum_bar(s, at - (kBarRows - left), last, level, kBarRows - left);
        } else {
            drum_bar(s, at, b % 4 == 3 ? turn : main, level);
        }
    }
}

// A crash on the chord channel, over the kick that starts the row; the chords come back
// `kCrashRows` later.
constexpr int kCrashRows = 4;
void crash(Score& s, int row) { drum_hit(s, kChordChannel, row, 'C', 64); }

// --- bass ------------------------------------------------------------------------------

int bass_root(Chord c) { return 12 + c.root; }  // C-2 .. B-2

bool in_key(int pitch_class) {
    const int pc = ((pitch_class % 12) + 12) % 12;
    return pc == 9 || pc == 11 || pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7;
}

// A scale note next to the next chord's root, to walk into it.
int approach_to(Chord next) {
    const int root = bass_root(next);
    for (int step : {-1, 1, 2, -2}) {
        if (in_key(next.root + step)) return root + step;
    }
    return root;
}

// The bass plays at its sample's own volume (kBassVolume) in the themes; elsewhere each note
// sets its level.

void put_bass(Score& s, int row, int note_index, int volume) {
    if (volume == kBassVolume) {
        put_note(s, kBassChannel, row, kBass, note_index);
    } else {
        put_note(s, kBassChannel, row, kBass, note_index, kSetVolume, volume);
    }
}

void bass_long(Score& s, int row, int rows, int volume) {
    for (int r = row; r < row + rows; r += kBarRows) {
        const Chord c = s.chord_at(r);
        put_bass(s, r, bass_root(c), volume);
        put_bass(s, r + 10, bass_root(c) + 7, volume * 3 / 4);
    }
}

// A bar of offsets from the root per row (-1: nothing, 99: walk to the next chord), the
// second bar of each chord with its walk.
void bass_figure(Score& s, int row, int rows, const std::array<int, kBarRows>& first,
                 const std::array<int, kBarRows>& second, int volume) {
    for (int r = row; r < row + rows; ++r) {
        const int in_chord = s.chord_row(r);
        const int offset = (in_chord < kBarRows ? first : second)[static_cast<std::size_t>(in_chord % kBarRows)];
        if (offset < 0) continue;
        const Chord c = s.chord_at(r);
        const int n = offset == 99 ? approach_to(s.chord_at(r + kBarRows)) : bass_root(c) + offset;
        put_bass(s, r, n, volume);
    }
}

void bass_eighths(Score& s, int row, int rows, int volume = kBassVolume) {
    bass_figure(s, row, rows, {0, -1, 0, -1, 12, -1, 0, -1, 0, -1, 0, -1, 12, -1, 7, -1},
                {0, -1, 0, -1, 12, -1, 0, -1, 0, -1, 0, -1, 12, -1, 99, -1}, volume);
}

void bass_groove(Score& s, int row, int rows) {
    bass_figure(s, row, rows, {0, -1, -1, 0, -1, -1, 12, -1, 0, -1, 0, 0, 12, -1, 7, -1},
                {0, -1, -1, 0, -1, -1, 12, -1, 7, -1, 0, 0, 12, -1, 99, -1}, kBassVolume);
}

// Theme B: the octave on the last beat glides up from the root (a note without a sample
// number, so the glide keeps the bar's level).
void bass_groove_b(Score& s, int row, int rows, int volume = kBassVolume) {
    bass_figure(s, row, rows, {0, -1, -1, 0, -1, -1, 0, -1, 7, -1, 0, -1, -1, -1, 7, -1},
                {0, -1, -1, 0, -1, -1, 0, -1, 7, -1, 0, -1, -1, -1, 99, -1}, volume);
    for (int r = row; r < row + rows; r += kBarRows) {
        const Chord c = s.chord_at(r);
        put_note(s, kBassChannel, r + 12, 0, bass_root(c) + 12, kPortamento, 0x18);
        put_effect(s, kBassChannel, r + 13, kPortamento, 0);
    }
}

// The break: held roots, the fifth, and a slow glide from it back down to the root (a note
// without a sample number, so the glide keeps the fifth's level).
void bass_break(Score& s, int row, int rows, int volume) {
    for (int r = row; r < row + rows; r += kChordRows) {
        const Chord c = s.chord_at(r);
        put_bass(s, r, bass_root(c), volume);
        put_bass(s, r + 16, bass_root(c) + 7, volume * 4 / 5);
        put_note(s, kBassChannel, r + 24, 0, bass_root(c), kPortamento, 0x03);
        for (int k = 25; k < 30; ++k) put_effect(s, kBassChannel, r + k, kPortamento, 0);
    }
}

// --- chords ----------------------------------------------------------------------------

int pad_root(Chord c) { return 12 + c.root; }

// The chord on one channel: the root held, the chord spelled by the arpeggio effect on every
// row after the first (which sets the level).
void pad_chords(Score& s, int channel, int row, int rows, int volume) {
    for (int r = row; r < row + rows; ++r) {
        const Chord c = s.chord_at(r);
        if (s.chord_row(r) == 0 || r == row) {
            put_note(s, channel, r, kPad, pad_root(c), kSetVolume, volume);
        } else {
            put_effect(s, channel, r, kArpeggio, arpeggio_of(c));
        }
    }
}

// An inner voice on the pad: each chord's third, then its fifth.
void pad_voice(Score& s, int channel, int row, int rows, int volume) {
    for (int r = row; r < row + rows; ++r) {
        const Chord c = s.chord_at(r);
        const int k = s.chord_row(r);
        if (k == 0 || r == row) put_note(s, channel, r, kPad, pad_root(c) + third_of(c), kSetVolume, volume);
        if (k == kBarRows) put_note(s, channel, r, kPad, pad_root(c) + 7, kSetVolume, volume);
    }
}

// A comping part on the chord channel, written as two bars (the first bar of each chord, then
// the rest): X the chord as a ringing stab, P the pad on the root with the chord spelled by the
// arpeggio on the rows after it, . the last one goes on (the pad's arpeggio follows a change of
// chord, struck afresh on the chord's first row). A part that starts on a . starts the pad.
struct Comping {
    const char* first;
    const char* rest;
    int stab_volume;
    int pad_volume;
};

void comp(Score& s, int row, int rows, const Comping& part) {
    bool pad = false;
    for (int r = row; r < row + rows; ++r) {
        const Chord c = s.chord_at(r);
        const int k = s.chord_row(r);
        const char hit = (k < kBarRows ? part.first : part.rest)[k % kBarRows];
        if (hit == 'X') {
            put_note(s, kChordChannel, r, c.minor ? kMinorStab : kMajorStab, stab_note(c), kSetVolume,
                     part.stab_volume);
            pad = false;
        } else if (hit == 'P' || (hit == '.' && r == row) || (pad && k == 0)) {
            put_note(s, kChordChannel, r, kPad, pad_root(c), kSetVolume, part.pad_volume);
            pad = true;
        } else if (pad) {
            put_effect(s, kChordChannel, r, kArpeggio, arpeggio_of(c));
        }
    }
}

// The themes' comping: theme A a stab on each chord under the held, arpeggiated pad; theme B
// ringing stabs in the hook's three-three-two, the pad holding the second half of each bar; the
// climax more stabs over the same.
constexpr Comping kCompA = {"X...P...........", "................", 52, 40};
constexpr Comping kCompB = {"X.....X.P.......", "X..X..X.P.......", 56, 36};
constexpr Comping kCompClimax = {"X..X..X.P.......", "X..X..X.P.....X.", 64, 54};

// --- the lead ----------------------------------------------------------------------------

struct Tone {
    int row;
    const char* name;  // nullptr: fade out (a rest)
    int length;
    int slide = 0;     // portamento speed into the note; 0 strikes it
    int arpeggio = 0;  // 0xy on the held rows
};

// Only the longest notes get a vibrato, and only once they have sounded a while.
constexpr int kVibratoFrom = 8;
constexpr int kLeadVibrato = 0x43;

// A line of tones from `row` on `channel` with `sample`, from the tone at `from` rows on, up
// to `until` rows from `row`.
void play_line(Score& s, int channel, int sample, int row, const std::vector<Tone>& tones, int volume,
               int until = 1 << 20, int from = 0) {
    for (const Tone& t : tones) {
        if (t.row < from) continue;
        if (t.row >= until) break;
        const int r = row + t.row;
        if (t.name == nullptr) {
            put_effect(s, channel, r, kVolumeSlide, 0x0A);
            continue;
        }
        const int n = note(t.name);
        int held_from = r + 1;
        if (t.slide > 0) {
            put_note(s, channel, r, sample, n, kPortamento, t.slide);
            for (; held_from < r + std::min(t.length, 3); ++held_from)
                put_effect(s, channel, held_from, kPortamento, 0);
        } else {
            put_note(s, channel, r, sample, n, kSetVolume, volume);
        }
        if (t.arpeggio != 0) {
            for (int k = held_from; k < r + t.length; ++k) put_effect(s, channel, k, kArpeggio, t.arpeggio);
        } else if (t.length >= kVibratoFrom) {
            for (int k = r + kVibratoFrom / 2 + 1; k < r + t.length; ++k)
                put_effect(s, channel, k, kVibrato, kLeadVibrato);
        }
    }
}

// The hook: a three-three-two figure of repeated notes that leaps up at the end of each bar,
// stepped down the chords (Am, F, C, G, two bars each), answered in each second bar.
const std::vector<Tone> kHook = {
    {0, "E-3", 3},   {3, "E-3", 3},   {6, "D-3", 2},         {8, "E-3", 4},   {12, "A-3", 4, 0x20}, {16, "G-3", 6},
    {22, "E-3", 2},  {24, "D-3", 4},  {28, "C-3", 2},        {30, "D-3", 2},  {32, "C-3", 3},       {35, "C-3", 3},
    {38, "A-2", 2},  {40, "C-3", 4},  {44, "F-3", 4, 0x20},  {48, "E-3", 8},  {56, "C-3", 4},       {60, "A-2", 4},
    {64, "E-3", 3},  {67, "E-3", 3},  {70, "D-3", 2},        {72, "E-3", 4},  {76, "G-3", 4, 0x20}, {80, "A-3", 6},
    {86, "G-3", 2},  {88, "E-3", 4},  {92, "C-3", 2},        {94, "D-3", 2},  {96, "D-3", 3},       {99, "D-3", 3},
    {102, "B-2", 2}, {104, "D-3", 4}, {108, "G-3", 4, 0x20}, {112, "D-3", 8}, {120, "E-3", 2},      {122, "D-3", 2},
    {124, "B-2", 4},
};

// The hook's answer: the same start, then up to the top A, and the dominant G shimmering in
// octaves to lead back into the hook.
const std::vector<Tone> kHookAnswer = {
    {0, "E-3", 3},        {3, "E-3", 3},   {6, "D-3", 2},        {8, "E-3", 4},
    {12, "A-3", 4, 0x20}, {16, "G-3", 6},  {22, "E-3", 2},       {24, "D-3", 4},
    {28, "C-3", 2},       {30, "D-3", 2},  {32, "C-3", 3},       {35, "C-3", 3},
    {38, "A-2", 2},       {40, "C-3", 4},  {44, "F-3", 4, 0x20}, {48, "A-3", 8},
    {56, "G-3", 4},       {60, "F-3", 4},  {64, "G-3", 3},       {67, "G-3", 3},
    {70, "E-3", 2},       {72, "G-3", 4},  {76, "C-3", 4},       {80, "E-3", 6},
    {86, "D-3", 2},       {88, "C-3", 4},  {92, "E-3", 2},       {94, "G-3", 2},
    {96, "B-3", 3},       {99, "A-3", 3},  {102, "G-3", 2},      {104, "D-3", 4},
    {108, "B-2", 4},      {112, "D-3", 4}, {116, "B-2", 4},      {120, "G-2", 8, 0, 0x0C},
};

// Theme B: longer notes falling through Am, Dm, then F and E, the held ones spelled as chords.
const std::vector<Tone> kThemeB = {
    {0, "A-3", 6},
    {6, "G-3", 2},
    {8, "E-3", 4},
    {12, "C-3", 4},
    {16, "D-3", 3},
    {19, "E-3", 3},
    {22, "C-3", 2},
    {24, "A-2", 8, 0, 0x37},
    {32, "F-3", 6},
    {38, "E-3", 2},
    {40, "D-3", 4},
    {44, "A-2", 4},
    {48, "C-3", 3},
    {51, "D-3", 3},
    {54, "F-3", 2},
    {56, "A-3", 8, 0x10},
    {64, "G-3", 6},
    {70, "F-3", 2},
    {72, "E-3", 4},
    {76, "C-3", 4},
    {80, "B-2", 4},
    {84, "D-3", 2},
    {86, "C-3", 2},
    {88, "B-2", 4, 0, 0x59},
    {92, "G#2", 4},
    {96, "A-2", 6},
    {102, "C-3", 2},
    {104, "E-3", 8, 0, 0x35},
    {112, "D-3", 4},
    {116, "C-3", 4},
    {120, "B-2", 8, 0, 0x35},
};

// The last phrase: F, G, D minor and the dominant, rising to the leading note.
const std::vector<Tone> kLastPhrase = {
    {0, "C-3", 6},  {6, "A-2", 2},  {8, "C-3", 4},  {12, "F-3", 4},       {16, "E-3", 6}, {22, "D-3", 2},
    {24, "B-2", 4}, {28, "D-3", 4}, {32, "A-2", 6}, {38, "C-3", 2},       {40, "D-3", 4}, {44, "F-3", 4},
    {48, "E-3", 6}, {54, "D-3", 2}, {56, "B-2", 4}, {60, "G#2", 4, 0x18},
};

// Plucked chord tones up and down, one every `step` rows.
void pluck_run(Score& s, int channel, int row, int rows, int step, int volume) {
    for (int r = row; r < row + rows; r += step) {
        const Chord c = s.chord_at(r);
        const std::array<int, 6> offsets = {0, third_of(c), 7, 12, 7, third_of(c)};
        const int k = s.chord_row(r) / step;
        const int root = c.root >= 4 ? c.root : 12 + c.root;
        put_note(s, channel, r, kPluck, root + offsets[static_cast<std::size_t>(k % 6)], kSetVolume, volume);
    }
}

// The hook over `rows` rows from `row`: as much of it as fits, the answer after it, and the
// last `rest` rows left free for a fill.
void hook_lines(Score& s, int row, int rows, int volume, const std::vector<Tone>& first,
                const std::vector<Tone>& second, int rest) {
    const int phrase = 8 * kBarRows;
    play_line(s, kLeadChannel, kLead, row, first, volume, rows - rest);
    if (rows > phrase) play_line(s, kLeadChannel, kLead, row + phrase, second, volume, rows - phrase - rest);
    if (rows > 2 * phrase) play_line(s, kLeadChannel, kLead, row + 2 * phrase, first, volume, rows - 2 * phrase - rest);
    put_effect(s, kLeadChannel, row + rows - rest, kVolumeSlide, 0x0C);
}

}  // namespace

// --- the score ---------------------------------------------------------------------------

ModCell* Score::at(int row, int channel) {
    if (row < 0 || row >= end) return nullptr;
    return &rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
}

Chord Score::chord_at(int row) const {
    return row < static_cast<int>(chords.size()) ? chords[static_cast<std::size_t>(row)] : chords.front();
}

void Score::add_rows(const std::vector<Harmony>& harmony, int count) {
    std::size_t step = 0;
    int in = 0;
    for (int r = 0; r < count; ++r) {
        if (in == harmony[step].rows) {
            step = (step + 1) % harmony.size();
            in = 0;
        }
        chords.push_back(harmony[step].chord);
        in_chord.push_back(in++);
    }
    rows.resize(chords.size());
}

// --- the sections, one writer a segment ----------------------------------------------

// Pull-back: the bass on the right and the pad's inner voice on the left swell in from near
// silence, so the loop joins quietly.
void write_swell(Score& s, int row, int rows) {
    bass_long(s, row, rows, 20);
    pad_voice(s, kLeadChannel, row, rows, 40);
    put_effect(s, kBassChannel, row, kSetVolume, 6);
    put_effect(s, kLeadChannel, row, kSetVolume, 4);
    for (int r = 1; r <= 7; ++r) {
        if (r <= 3) put_effect(s, kBassChannel, row + r, kVolumeSlide, 0x10);
        put_effect(s, kLeadChannel, row + r, kVolumeSlide, 0x10);
    }
}

// Wave curtain: plucked chords on the right, the pad on the left; in the second half the plucks
// play the hook, softly, and a soft kick starts to beat.
void write_pads(Score& s, int row, int rows) {
    bass_long(s, row, rows, 18);
    pad_voice(s, kLeadChannel, row, rows, 40);
    const int half = rows / 2 / kBarRows * kBarRows;
    pluck_run(s, kChordChannel, row, half, 2, 26);
    play_line(s, kChordChannel, kPluck, row + half, kHook, 30, rows - half);
    for (int b = half + 2 * kBarRows; b < rows; b += kBarRows) {
        drum_hit(s, kDrumChannel, row + b, 'k', 48);
        drum_hit(s, kDrumChannel, row + b + 8, 'k', 40);
    }
}

// Close-in: four on the floor and hats rising under eighth-note bass and the arpeggio, and a
// snare run into the inner zoom.
void write_build_hats(Score& s, int row, int rows) {
    for (int b = 0; b * kBarRows < rows; ++b) drum_bar(s, row + b * kBarRows, "k.h.k.h.k.h.k.hh", 40 + 8 * b);
    bass_eighths(s, row, rows, 18);
    pad_chords(s, kChordChannel, row, rows, 30);
    const int tail = rows % kBarRows == 0 ? 4 : std::min(rows % kBarRows, 8);
    for (int r = rows - tail; r < rows; ++r) drum_hit(s, kDrumChannel, row + r, r % 2 == 0 ? 'S' : 's', 48);
}

// Inner zoom: four on the floor with the backbeat, the stabs coming in, and a snare roll into
// the flame title.
void write_build_drive(Score& s, int row, int rows) {
    for (int b = 0; b * kBarRows < rows; ++b) {
        const int left = rows - b * kBarRows;
        if (left <= kBarRows) {
            snare_roll(s, row + b * kBarRows, left, 18, 62);
        } else {
            drum_bar(s, row + b * kBarRows, b == 0 ? kFourOnFloor : kGrooveA, 54 + 4 * b);
        }
    }
    bass_eighths(s, row, rows, 22);
    comp(s, row, rows, {"X.......X.......", "X.......X...X...", 50, 30});
}

namespace {

// Theme A over the groove from a crash: the hook lines, and the last half bar a snare roll.
void theme_a(Score& s, int row, int rows, int volume, const std::vector<Tone>& first, const std::vector<Tone>& second,
             int roll_from) {
    drum_run(s, row, rows, kGrooveA, kGrooveA2, kGrooveAFill, 56);
    crash(s, row);
    comp(s, row + kCrashRows, rows - kCrashRows, kCompA);
    bass_groove(s, row, rows);
    hook_lines(s, row, rows, volume, first, second, 8);
    snare_roll(s, row + rows - 8, 8, roll_from, 60);
}

}  // namespace

// Flame title up to the flash: the hook, its opening once more, and a roll that lands on the
// kick of the flash.
void write_theme_a1(Score& s, int row, int rows) { theme_a(s, row, rows, 46, kHook, kHook, 36); }

// The flash and the sparks: the hook's answer, then the hook again, and a roll into the break.
void write_theme_a2(Score& s, int row, int rows) { theme_a(s, row, rows, 48, kHookAnswer, kHook, 30); }

// Rotating tiles: the break, drums out and the level well down: the arpeggio on the right, the
// pad's inner voice on the left, the hook's opening plucked slowly; a snare roll into the fire.
void write_break(Score& s, int row, int rows) {
    bass_break(s, row, rows, 12);
    pad_chords(s, kChordChannel, row, rows, 18);
    pad_voice(s, kDrumChannel, row + 4, rows - kBarRows - 4, 16);
    for (int r = 0; r + 2 * kBarRows <= rows - kBarRows; r += 4 * kBarRows) {
        play_line(s, kLeadChannel, kPluck, row + r, kHook, 30, 2 * kBarRows);
        pluck_run(s, kLeadChannel, row + r + 2 * kBarRows, std::min(2 * kBarRows, rows - kBarRows - r - 2 * kBarRows),
                  2, 20);
    }
    snare_roll(s, row + rows - kBarRows, kBarRows, 10, 60);
}

// The fire: theme B over the harder groove, ringing stabs under the long notes.
void write_theme_b1(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGrooveB, kGrooveB, kGrooveBFill, 56);
    crash(s, row);
    comp(s, row + kCrashRows, rows - kCrashRows, kCompB);
    bass_groove_b(s, row, rows);
    play_line(s, kLeadChannel, kLead, row, kThemeB, 50, rows);
}

// The plasma, the climax: the hook comes back over theme B's groove with open hats, stabs and
// the pad together, everything at its loudest; a snare roll into the particles.
void write_theme_b2(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGrooveClimax, kGrooveBFill, kGrooveBFill);
    crash(s, row);
    comp(s, row + kCrashRows, rows - kCrashRows, kCompClimax);
    bass_groove_b(s, row, rows, 30);
    hook_lines(s, row, rows, 64, kHook, kHookAnswer, kBarRows);
    snare_roll(s, row + rows - kBarRows, kBarRows, 24, 62);
}

// The particles: the hook's answer, softer, over a lighter groove.
void write_outro_groove(Score& s, int row, int rows) {
    drum_run(s, row, rows, kLightGroove, kLightGroove, kGrooveAFill, 54);
    crash(s, row);
    comp(s, row + kCrashRows, rows - kCrashRows, {"X...P...........", "................", 50, 38});
    bass_eighths(s, row, rows);
    play_line(s, kLeadChannel, kLead, row, kHookAnswer, 46, rows);
}

// The finale's words: the last phrase over F, G, D minor and E, its end on the segment's end
// (a longer finale holds the F longer, a shorter one starts the phrase late).
void write_outro_end(Score& s, int row, int rows) {
    const int phrase = 4 * kBarRows;
    const int lead_in = rows - phrase;
    drum_run(s, row, rows, kLightGroove, kLightGroove, kGrooveAFill, 52);
    bass_eighths(s, row, rows);
    comp(s, row, rows, {"X...P...........", "................", 46, 28});
    play_line(s, kLeadChannel, kLead, row + lead_in, kLastPhrase, 52, phrase, std::max(0, -lead_in));
}

// The last word: the tonic struck once, a kick under the bass, the stab and the lead on A, the
// lead spelling the chord by its arpeggio while it rings, then settling on A as every voice
// falls by about 4 dB a row, to nothing by the ninth row.
void write_last_chord(Score& s, int row, int rows) {
    const Chord home = s.chord_at(row);
    constexpr int kRinging = 2;
    put_note(s, kDrumChannel, row, kKick, kDrumNote);  // at the sample's own volume, full
    put_note(s, kBassChannel, row, kBass, bass_root(home), kSetVolume, 60);
    put_note(s, kChordChannel, row, home.minor ? kMinorStab : kMajorStab, stab_note(home), kSetVolume, 60);
    put_note(s, kLeadChannel, row, kLead, 12 + home.root, kSetVolume, 52);
    for (int r = row + 1; r < row + std::min(rows, kRinging); ++r)
        put_effect(s, kLeadChannel, r, kArpeggio, arpeggio_of(home));
    constexpr int kFall[] = {40, 25, 16, 10, 6, 3, 1, 0};
    for (int k = 0; k < 8 && kRinging + k < rows; ++k) {
        const int r = row + kRinging + k;
        for (int ch : {kBassChannel, kChordChannel}) put_effect(s, ch, r, kSetVolume, kFall[k] * 60 / 64);
        put_effect(s, kLeadChannel, r, kSetVolume, kFall[k] * 52 / 64);
    }
}
