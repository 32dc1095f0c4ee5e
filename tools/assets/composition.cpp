// The tune written out section by section: chords, bass, drums, the chord channel, lead and plucks.
#include "composition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "synth.h"

namespace {

constexpr int kChordRows = 32;
constexpr int kBarRows = 16;

struct Chord {
    int root;  // pitch class, C = 0
    bool minor;
};

constexpr Chord kAm{9, true};
constexpr Chord kF{5, false};
constexpr Chord kC{0, false};
constexpr Chord kG{7, false};
constexpr Chord kDm{2, true};
constexpr Chord kE{4, false};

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

// The whole tune as one run of rows; each segment (a stretch between two sync points) has its
// own chords, 32 rows each from its first row, and the writers stay inside the segment.
struct Score {
    std::vector<std::array<ModCell, kModChannels>> rows;
    std::vector<Chord> chords;  // per row
    std::vector<int> in_chord;  // per row: rows since its chord began
    int end = 0;                // writes at or after this row are dropped

    ModCell* at(int row, int channel) {
        if (row < 0 || row >= end) return nullptr;
        return &rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
    }
    // Past the last row the tune starts over, on its first chord.
    Chord chord_at(int row) const {
        return row < static_cast<int>(chords.size()) ? chords[static_cast<std::size_t>(row)] : chords.front();
    }
    int chord_row(int row) const { return in_chord[static_cast<std::size_t>(row)]; }
};

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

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

constexpr int kSetVolume = 0xC;
constexpr int kVolumeSlide = 0xA;
constexpr int kPortamento = 0x3;
constexpr int kVibrato = 0x4;
constexpr int kExtended = 0xE;
constexpr int kSetSpeed = 0xF;

// --- drums -----------------------------------------------------------------------------

constexpr int kDrumNote = 24;  // C-3: the rate the drums were built for

// One bar, a character a row: K kick, S snare, s ghost snare, h hat, H accented hat,
// o open hat, c open hat cut short, . nothing. `level` scales the volumes (64 = as written).
void drum_bar(Score& s, int row, const char* bar, int level = 64) {
    for (int r = 0; r < kBarRows && bar[r] != '\0'; ++r) {
        int sample = 0;
        int volume = 0;
        switch (bar[r]) {
            case 'K': sample = kKick; volume = 60; break;
            case 'S': sample = kSnare; volume = 54; break;
            case 's': sample = kSnare; volume = 20; break;
            case 'h': sample = kClosedHat; volume = 30; break;
            case 'H': sample = kClosedHat; volume = 42; break;
            case 'o': sample = kOpenHat; volume = 30; break;
            case 'c': put_note(s, kDrumChannel, row + r, kOpenHat, kDrumNote, kExtended, 0xC2); continue;
            default: continue;
        }
        put_note(s, kDrumChannel, row + r, sample, kDrumNote, kSetVolume, volume * level / 64);
    }
}

void snare_roll(Score& s, int row, int rows, int from_volume, int to_volume) {
    for (int r = 0; r < rows; ++r) {
        const int volume = from_volume + (to_volume - from_volume) * r / (rows - 1);
        put_note(s, kDrumChannel, row + r, kSnare, kDrumNote - (r % 2), kSetVolume, volume);
    }
}

constexpr const char* kHats = "h.H.h.H.h.H.h.H.";
constexpr const char* kFourOnFloor = "K.h.K.h.K.h.K.h.";
constexpr const char* kFourOnFloorTurn = "K.h.K.h.K.h.KKhH";
constexpr const char* kGroove = "K.h.S.h.K.K.S.h.";
constexpr const char* kGrooveOpen = "K.h.S.h.K.hKS.o.";
constexpr const char* kGrooveFill = "K.h.S.h.K.S.SsSS";
constexpr const char* kGrooveB = "K.hcS.hKK.hcS.o.";
constexpr const char* kGrooveBFill = "K.hcS.hKK.S.SSSS";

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

void bass_long(Score& s, int row, int rows) {
    for (int r = row; r < row + rows; r += kChordRows) {
        const Chord c = s.chord_at(r);
        put_note(s, kBassChannel, r, kBass, bass_root(c));
        put_note(s, kBassChannel, r + 8, kBass, bass_root(c), kSetVolume, 26);
        put_note(s, kBassChannel, r + 16, kBass, bass_root(c) + 7, kSetVolume, 30);
        put_note(s, kBassChannel, r + 24, kBass, bass_root(c), kSetVolume, 26);
    }
}

// A bar of offsets from the root per row (-1: nothing, 99: walk to the next chord).
void bass_figure(Score& s, int row, int rows, const std::array<int, kBarRows>& first,
                 const std::array<int, kBarRows>& second) {
    for (int r = row; r < row + rows; ++r) {
        const int in_chord = s.chord_row(r);
        const int offset = (in_chord < kBarRows ? first : second)[static_cast<std::size_t>(in_chord % kBarRows)];
        if (offset < 0) continue;
        const Chord c = s.chord_at(r);
        const int n = offset == 99 ? approach_to(s.chord_at(r + kBarRows)) : bass_root(c) + offset;
        put_note(s, kBassChannel, r, kBass, n);
    }
}

void bass_eighths(Score& s, int row, int rows) {
    bass_figure(s, row, rows, {0, -1, 0, -1, 12, -1, 0, -1, 7, -1, 0, -1, 12, -1, 7, -1},
                {0, -1, 0, -1, 12, -1, 0, -1, 7, -1, 0, -1, 12, -1, 99, -1});
}

void bass_groove(Score& s, int row, int rows) {
    bass_figure(s, row, rows, {0, -1, -1, 0, -1, -1, 12, -1, 7, -1, 0, 0, 12, -1, 7, -1},
                {0, -1, -1, 0, -1, -1, 12, -1, 7, -1, 0, 0, 12, -1, 99, -1});
}

// Theme B: the octave on the second beat glides up from the root.
void bass_groove_b(Score& s, int row, int rows) {
    bass_figure(s, row, rows, {0, -1, -1, 12, -1, -1, 0, -1, 7, -1, 0, -1, -1, -1, 7, -1},
                {0, -1, -1, 12, -1, -1, 0, -1, 7, -1, 0, -1, -1, -1, 99, -1});
    for (int r = row; r < row + rows; r += kBarRows) {
        const Chord c = s.chord_at(r);
        put_note(s, kBassChannel, r + 12, kBass, bass_root(c) + 12, kPortamento, 0x18);
        put_effect(s, kBassChannel, r + 13, kPortamento, 0);
    }
}

// The break: held roots, the fifth, and a slow glide from it back down to the root.
void bass_break(Score& s, int row, int rows) {
    for (int r = row; r < row + rows; r += kChordRows) {
        const Chord c = s.chord_at(r);
        put_note(s, kBassChannel, r, kBass, bass_root(c));
        put_note(s, kBassChannel, r + 16, kBass, bass_root(c) + 7, kSetVolume, 28);
        put_note(s, kBassChannel, r + 24, kBass, bass_root(c), kPortamento, 0x03);
        for (int k = 25; k < 30; ++k) put_effect(s, kBassChannel, r + k, kPortamento, 0);
    }
}

// --- chords ----------------------------------------------------------------------------

int pad_root(Chord c) { return 12 + c.root; }

// The chord channel: the root held, the chord spelled by the arpeggio effect on every row
// after the first (which sets the level).
void pad_chords(Score& s, int row, int rows, int volume, bool arpeggio = true) {
    for (int r = row; r < row + rows; ++r) {
        const Chord c = s.chord_at(r);
        if (s.chord_row(r) == 0) {
            put_note(s, kChordChannel, r, kPad, pad_root(c), kSetVolume, volume);
        } else if (arpeggio) {
            put_effect(s, kChordChannel, r, 0x0, arpeggio_of(c));
        }
    }
}

// --- lead and plucks -------------------------------------------------------------------

struct Tone {
    int row;
    const char* name;  // nullptr: fade out (a rest)
    int length;
    int slide = 0;     // portamento speed into the note; 0 strikes it
    int arpeggio = 0;  // 0xy on the held rows, in place of the vibrato
};

constexpr int kLeadVibrato = 0x52;

void lead_line(Score& s, int row, const std::vector<Tone>& tones, int volume) {
    for (const Tone& t : tones) {
        const int r = row + t.row;
        if (t.name == nullptr) {
            put_effect(s, kLeadChannel, r, kVolumeSlide, 0x0A);
            continue;
        }
        int held_from = r + 1;
        if (t.slide > 0) {
            put_note(s, kLeadChannel, r, kLead, note(t.name), kPortamento, t.slide);
            for (; held_from < r + std::min(t.length, 3); ++held_from) {
                put_effect(s, kLeadChannel, held_from, kPortamento, 0);
            }
        } else {
            put_note(s, kLeadChannel, r, kLead, note(t.name), kSetVolume, volume);
        }
        if (t.arpeggio != 0) {
            for (int k = held_from; k < r + t.length; ++k) put_effect(s, kLeadChannel, k, 0x0, t.arpeggio);
        } else if (t.length >= 6) {
            for (int k = std::max(held_from, r + 3); k < r + t.length; ++k) {
                put_effect(s, kLeadChannel, k, kVibrato, kLeadVibrato);
            }
        }
    }
}

int pluck_root(Chord c) { return c.root >= 4 ? c.root : 12 + c.root; }  // E-1 .. D#2

// Chord tones up and down, one every `step` rows; with an echo three rows later on the drum
// channel when `echo_volume` is above 0.
void pluck_run(Score& s, int row, int rows, int step, int volume, int echo_volume = 0) {
    for (int r = row; r < row + rows; r += step) {
        const Chord c = s.chord_at(r);
        const std::array<int, 6> offsets = {0, third_of(c), 7, 12, 7, third_of(c)};
        const int k = s.chord_row(r) / step;
        const int n = pluck_root(c) + offsets[static_cast<std::size_t>(k % 6)];
        put_note(s, kLeadChannel, r, kPluck, n, kSetVolume, volume);
        if (echo_volume > 0 && r + 3 < row + rows) put_note(s, kDrumChannel, r + 3, kPluck, n, kSetVolume, echo_volume);
    }
}

const std::vector<Tone> kThemeA1 = {
    {0, "E-2", 4}, {4, "A-2", 4}, {8, "C-3", 6}, {14, "B-2", 2},
    {16, "A-2", 8}, {24, "G-2", 4}, {28, "E-2", 4},
    {32, "F-2", 4}, {36, "A-2", 4}, {40, "C-3", 4}, {44, "D-3", 4},
    {48, "C-3", 10}, {58, "A-2", 2}, {60, "C-3", 4},
    {64, "E-3", 6, 8}, {70, "D-3", 2}, {72, "C-3", 4}, {76, "G-2", 4},
    {80, "E-3", 8}, {88, "D-3", 4}, {92, "C-3", 4},
    {96, "B-2", 6}, {102, "D-3", 2}, {104, "G-2", 8},
    {112, "B-2", 4}, {116, "A-2", 2}, {118, "B-2", 2}, {120, "D-3", 8},
};

const std::vector<Tone> kThemeA2 = {
    {0, "E-2", 4}, {4, "A-2", 4}, {8, "C-3", 6}, {14, "B-2", 2},
    {16, "A-2", 4}, {20, "C-3", 4}, {24, "E-3", 8},
    {32, "F-3", 6, 4}, {38, "E-3", 2}, {40, "C-3", 8},
    {48, "A-2", 4}, {52, "C-3", 4}, {56, "F-3", 4}, {60, "E-3", 4},
    {64, "G-3", 8, 6}, {72, "E-3", 4}, {76, "C-3", 4},
    {80, "D-3", 4}, {84, "E-3", 4}, {88, "G-3", 8},
    {96, "D-3", 4}, {100, "G-3", 4}, {104, "B-2", 8},
    {112, "D-3", 8}, {120, "B-2", 4}, {124, "G-2", 3}, {127, nullptr, 1},
};

const std::vector<Tone> kThemeB1 = {
    {0, "A-2", 3}, {3, "C-3", 3}, {6, "E-3", 2}, {8, "D-3", 3}, {11, "C-3", 3}, {14, "B-2", 2},
    {16, "C-3", 6}, {22, "A-2", 2}, {24, "E-2", 8, 0, 0x58},
    {32, "F-2", 3}, {35, "A-2", 3}, {38, "C-3", 2}, {40, "F-3", 8},
    {48, "E-3", 3}, {51, "D-3", 3}, {54, "C-3", 2}, {56, "A-2", 8, 0, 0x38},
    {64, "G-2", 3}, {67, "C-3", 3}, {70, "E-3", 2}, {72, "G-3", 8},
    {80, "F-3", 3}, {83, "E-3", 3}, {86, "D-3", 2}, {88, "E-3", 8},
    {96, "D-3", 6}, {102, "B-2", 2}, {104, "G-2", 4}, {108, "B-2", 4},
    {112, "D-3", 12, 0, 0x59}, {124, "E-3", 4},
};

const std::vector<Tone> kThemeB2 = {
    {0, "A-2", 3}, {3, "C-3", 3}, {6, "E-3", 2}, {8, "A-3", 8, 6},
    {16, "G-3", 3}, {19, "E-3", 3}, {22, "C-3", 2}, {24, "E-3", 8},
    {32, "F-3", 6}, {38, "E-3", 2}, {40, "D-3", 8},
    {48, "A-2", 3}, {51, "D-3", 3}, {54, "F-3", 2}, {56, "A-3", 8},
    {64, "G-3", 3}, {67, "F-3", 3}, {70, "C-3", 2}, {72, "A-2", 8, 0, 0x38},
    {80, "C-3", 4}, {84, "F-3", 4}, {88, "A-3", 8},
    {96, "G#3", 8, 2}, {104, "B-2", 4}, {108, "E-3", 4},
    {112, "D-3", 4}, {116, "B-2", 4}, {120, "G#2", 8, 0, 0x38},
};

const std::vector<Tone> kOutroLine = {
    {0, "A-2", 8}, {8, "C-3", 6}, {14, "B-2", 2},
    {16, "A-2", 8}, {24, "G-2", 4}, {28, "E-2", 4},
    {32, "F-2", 4}, {36, "A-2", 4}, {40, "C-3", 8},
    {48, "A-2", 12}, {60, "C-3", 4},
    {64, "E-3", 12, 8}, {76, "D-3", 4},
    {80, "C-3", 8}, {88, "G-2", 8},
    {96, "B-2", 8}, {104, "D-3", 8},
    {112, "B-2", 8}, {120, "A-2", 6}, {126, nullptr, 1},
};

// --- the sections, one writer a segment ----------------------------------------------

// Drums bar by bar from `row`: `main`, every fourth bar `fourth` (alternating with `fourth_b`),
// and `last` in the final bar, cut from its front when the segment ends inside a bar so that
// the fill still runs up to the cut.
void drum_run(Score& s, int row, int rows, const char* main, const char* fourth, const char* fourth_b,
              const char* last) {
    for (int b = 0; b * kBarRows < rows; ++b) {
        const int at = row + b * kBarRows;
        const int left = rows - b * kBarRows;
        if (left <= kBarRows) {
            drum_bar(s, at, last + (kBarRows - left));
        } else {
            drum_bar(s, at, b % 4 != 3 ? main : (b / 4) % 2 == 0 ? fourth : fourth_b);
        }
    }
}

// A lead line and, once it has run out, the start of another, to fill a longer segment.
void lead_lines(Score& s, int row, int rows, const std::vector<Tone>& first, const std::vector<Tone>& then,
                int volume) {
    lead_line(s, row, first, volume);
    if (rows > 2 * kModRows) lead_line(s, row + 2 * kModRows, then, volume);
}

// Pull-back: the bass and the held chords swell in from near silence, so the loop joins quietly.
void write_swell(Score& s, int row, int rows) {
    bass_long(s, row, rows);
    pad_chords(s, row, rows, 36, false);
    put_effect(s, kBassChannel, row, kSetVolume, 6);
    put_effect(s, kChordChannel, row, kSetVolume, 4);
    for (int r = 1; r <= 6; ++r) {
        if (r <= 5) put_effect(s, kBassChannel, row + r, kVolumeSlide, 0x10);
        put_effect(s, kChordChannel, row + r, kVolumeSlide, 0x10);
    }
}

// Wave curtain: the chords begin to move; plucks come in for the second half.
void write_pads(Score& s, int row, int rows) {
    bass_long(s, row, rows);
    pad_chords(s, row, rows, 34);
    const int half = rows / 2 / kBarRows * kBarRows;
    pluck_run(s, row + half, rows - half, 2, 18);
}

// Close-in: hats rise under eighth-note bass.
void write_build_hats(Score& s, int row, int rows) {
    for (int b = 0; b * kBarRows < rows; ++b) drum_bar(s, row + b * kBarRows, kHats, 50 + 7 * b);
    bass_eighths(s, row, rows);
    pad_chords(s, row, rows, 32);
    pluck_run(s, row, rows, 2, 24);
}

// Inner zoom: four on the floor, then the groove, and a snare roll into the flame title.
void write_build_drive(Score& s, int row, int rows) {
    for (int b = 0; b * kBarRows < rows; ++b) {
        const int left = rows - b * kBarRows;
        if (left <= kBarRows) {
            snare_roll(s, row + b * kBarRows, left, 20, 60);
        } else {
            drum_bar(s, row + b * kBarRows, b == 0 ? kFourOnFloor : b == 1 ? kFourOnFloorTurn : kGroove);
        }
    }
    bass_eighths(s, row, rows);
    pad_chords(s, row, rows, 32);
    pluck_run(s, row, rows, 1, 26);
}

// Flame title up to the flash: theme A's first half, then its opening again, and a fill
// that lands on the kick of the flash.
void write_theme_a1(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGroove, kGrooveOpen, kGrooveFill, kGrooveFill);
    bass_groove(s, row, rows);
    pad_chords(s, row, rows, 26);
    lead_lines(s, row, rows, kThemeA1, kThemeA1, 34);
}

// The flash and the sparks: theme A's second half, then its opening once more.
void write_theme_a2(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGroove, kGrooveFill, kGrooveOpen, kGrooveFill);
    bass_groove(s, row, rows);
    pad_chords(s, row, rows, 26);
    lead_lines(s, row, rows, kThemeA2, kThemeA1, 36);
}

// Rotating tiles: the break, drums out; a snare roll into the fire.
void write_break(Score& s, int row, int rows) {
    bass_break(s, row, rows);
    pad_chords(s, row, rows, 28);
    pluck_run(s, row, std::min(rows, kModRows), 2, 34, 14);
    if (rows > kModRows) pluck_run(s, row + kModRows, rows - kModRows, 1, 28);
    snare_roll(s, row + rows - kBarRows, kBarRows, 14, 56);
}

// The fire: theme B's first half.
void write_theme_b1(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGrooveB, kGrooveOpen, kGrooveBFill, kGrooveBFill);
    bass_groove_b(s, row, rows);
    pad_chords(s, row, rows, 26);
    lead_line(s, row, kThemeB1, 36);
}

// The plasma: theme B's second half, its opening again, and a snare roll into the particles.
void write_theme_b2(Score& s, int row, int rows) {
    drum_run(s, row, rows - kBarRows, kGrooveB, kGrooveBFill, kGrooveOpen, kGrooveB);
    snare_roll(s, row + rows - kBarRows, kBarRows, 24, 60);
    bass_groove_b(s, row, rows);
    pad_chords(s, row, rows, 26);
    lead_lines(s, row, rows, kThemeB2, kThemeB1, 38);
}

// The particles: the outro's tune over the groove.
void write_outro_groove(Score& s, int row, int rows) {
    drum_run(s, row, rows, kGroove, kGrooveOpen, kGrooveOpen, kGrooveFill);
    bass_groove(s, row, rows);
    pad_chords(s, row, rows, 32);
    lead_line(s, row, kOutroLine, 32);
}

const std::vector<Tone> kLastPhrase = {
    {0, "B-2", 8}, {8, "D-3", 8}, {16, "B-2", 8}, {24, "A-2", 8},
    {32, "F-2", 8}, {40, "A-2", 6}, {46, nullptr, 1},
};

// The finale: the last phrase, the drums thin out to hats, plucks, and everything fades so
// that the end meets the quiet start of the loop.
void write_outro_fade(Score& s, int row, int rows) {
    const int levels[] = {64, 52, 44, 36, 26};
    for (int b = 0; b * kBarRows < rows; ++b) {
        const int level = levels[std::min(b, 4)];
        drum_bar(s, row + b * kBarRows, b < 2 ? kFourOnFloor : kHats, level);
    }
    bass_eighths(s, row, std::min(rows, kChordRows));
    if (rows > kChordRows) bass_long(s, row + kChordRows, rows - kChordRows);
    pad_chords(s, row, rows, 32);
    lead_line(s, row, kLastPhrase, 32);
    const int plucks = 48;
    if (rows > plucks) pluck_run(s, row + plucks, rows - plucks, 2, 16);

    const int last = row + rows - 1;
    for (int r = last - 27; r < last; r += 2) put_effect(s, kBassChannel, r, kVolumeSlide, 0x01);
    for (int r = last - 19; r < last; r += 2) put_effect(s, kChordChannel, r, kVolumeSlide, 0x01);
    for (int ch = 0; ch < kModChannels; ++ch) put_effect(s, ch, last, kSetVolume, 0);
}

// Where a segment ends on the show's clock.
enum class SyncPoint { Scene, Flash, AfterEnd };

struct SegmentPlan {
    const char* section;
    void (*write)(Score&, int, int);
    std::vector<Chord> chords;
    SyncPoint until;
    int scene = 0;  // for SyncPoint::Scene: the scene whose start ends the segment
};

// From the play call to the end: what plays under which scene. The chords change every 32 rows
// from the start of each segment, so every cut is also a change of chord.
const std::vector<SegmentPlan>& segment_plans() {
    static const std::vector<SegmentPlan> plans = {
        {"intro", write_swell, {kAm, kF}, SyncPoint::Scene, 1},                         // pull-back
        {"intro", write_pads, {kC, kG, kAm, kF}, SyncPoint::Scene, 2},                  // wave curtain
        {"build", write_build_hats, {kAm, kF}, SyncPoint::Scene, 3},                    // close-in
        {"build", write_build_drive, {kC, kG}, SyncPoint::Scene, 4},                    // inner zoom
        {"theme A", write_theme_a1, {kAm, kF, kC, kG}, SyncPoint::Flash},               // flame title
        {"theme A", write_theme_a2, {kAm, kF, kC, kG}, SyncPoint::Scene, 5},            // the flash, sparks
        {"break", write_break, {kAm, kDm, kF, kE}, SyncPoint::Scene, 6},                // rotating tiles
        {"theme B", write_theme_b1, {kAm, kF, kC, kG}, SyncPoint::Scene, 7},            // fire
        {"theme B", write_theme_b2, {kAm, kDm, kF, kE}, SyncPoint::Scene, 8},           // plasma
        {"outro", write_outro_groove, {kAm, kF, kC, kG}, SyncPoint::Scene, 9},          // particles
        {"outro", write_outro_fade, {kG, kDm, kE}, SyncPoint::AfterEnd},                // finale
    };
    return plans;
}

// The tune ends this long after the show does, so its last notes are not cut by the show's own
// fade but it is over within a second.
constexpr std::uint64_t kEndAfterShowNs = 600'000'000;
// The flash's kick starts this much before the screen is fully white, so the moment of white
// falls inside the kick's row rather than at the very end of the row before it.
constexpr std::uint64_t kFlashLeadNs = 30'000'000;
constexpr int kNominalBpm = 125;
constexpr int kRowSamplesAtNominal = kMusicSpeed * 444;

// The first sample at or after machine time t, counted from the sample where the module's
// first sample plays: the host starts the module on the first sample at or after the play call.
std::int64_t sample_at(std::uint64_t t) {
    return static_cast<std::int64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

std::int64_t target_sample(const ShowClock& clock, const SegmentPlan& plan) {
    std::uint64_t t = clock.end + kEndAfterShowNs;
    if (plan.until == SyncPoint::Scene) t = clock.scene_starts[static_cast<std::size_t>(plan.scene)];
    if (plan.until == SyncPoint::Flash) t = clock.flash - kFlashLeadNs;
    return sample_at(t) - sample_at(clock.play_call);
}

// Whole bars where the tempo stays within 2.5% of 125 BPM, else half bars within 3.5%, else
// whole beats.
int segment_rows(std::int64_t samples) {
    const double nominal = static_cast<double>(samples) / kRowSamplesAtNominal;
    for (const auto& [grain, tolerance] : {std::pair{16, 0.025}, std::pair{8, 0.035}}) {
        const int rows = std::max(grain, static_cast<int>(std::lround(nominal / grain)) * grain);
        if (std::abs(rows / nominal - 1) <= tolerance) return rows;
    }
    return std::max(4, static_cast<int>(std::lround(nominal / 4)) * 4);
}

struct Tempo {
    int bpm = kNominalBpm;  // from the segment's first row
    int faster_from = 0;    // rows from here on play at bpm + 1
};

std::int64_t row_samples(int bpm) { return std::int64_t{kMusicSpeed} * music_tick_samples(bpm); }

// The two neighbouring tempi, and the row where the faster one takes over, that make `rows`
// rows last closest to `samples`.
Tempo fit_tempo(int rows, std::int64_t samples) {
    Tempo t;
    t.bpm = 32;
    while (t.bpm < 254 && rows * row_samples(t.bpm + 1) >= samples) ++t.bpm;
    const std::int64_t slow = row_samples(t.bpm), fast = row_samples(t.bpm + 1);
    const std::int64_t extra = samples - rows * fast;  // what the slow rows must add
    const std::int64_t slow_rows = std::clamp<std::int64_t>((extra + (slow - fast) / 2) / (slow - fast), 0, rows);
    t.faster_from = static_cast<int>(slow_rows);
    return t;
}

bool free_for_control(const ModCell& c) { return c.effect == 0 && c.param == 0; }

// A cell whose effect the row can do without: a held vibrato, arpeggio, slide or fade step.
bool yields_to_control(const ModCell& c) {
    return c.effect == kVibrato || c.effect == 0x0 || c.effect == kVolumeSlide || (c.effect == kPortamento && c.param == 0);
}

// Puts a tempo, speed or break command on the row: in an empty effect column if there is one,
// else in place of a held effect.
bool place_control(Score& s, int row, int effect, int param) {
    auto& cells = s.rows[static_cast<std::size_t>(row)];
    for (bool (*fits)(const ModCell&) : {free_for_control, yields_to_control}) {
        for (int ch : {kBassChannel, kDrumChannel, kLeadChannel, kChordChannel}) {
            ModCell& c = cells[static_cast<std::size_t>(ch)];
            if (fits(c)) {
                c.effect = byte(effect);
                c.param = byte(param);
                return true;
            }
        }
    }
    return false;
}

bool has_room(const Score& s, int row) {
    const auto& cells = s.rows[static_cast<std::size_t>(row)];
    return std::any_of(cells.begin(), cells.end(), [](const ModCell& c) { return free_for_control(c); });
}

[[noreturn]] void cannot_lay_out(const char* what) {
    std::fprintf(stderr, "make-assets: the tune cannot be laid out: %s\n", what);
    std::exit(1);
}

struct Composed {
    ModSong song;
    MusicLayout layout;
};

// The rows each order position plays and when each starts, as libxmp plays the patterns:
// speed and tempo from the F commands, a pattern cut after a row with a D command.
void measure(const ModSong& song, MusicLayout& layout) {
    int speed = kMusicSpeed, bpm = kNominalBpm;
    std::int64_t at = 0;
    for (std::uint8_t order : song.orders) {
        layout.order_starts.push_back(at);
        const ModPattern& p = song.patterns[order];
        int rows = 0;
        for (const auto& row : p) {
            bool cut = false;
            for (const ModCell& c : row) {
                if (c.effect == kSetSpeed && c.param > 0) (c.param < 32 ? speed : bpm) = c.param;
                if (c.effect == 0xD) cut = true;
            }
            at += std::int64_t{speed} * music_tick_samples(bpm);
            ++rows;
            if (cut) break;
        }
        layout.order_rows.push_back(rows);
    }
    layout.end_sample = at;
}

Composed compose(const ShowClock& clock) {
    const std::vector<SegmentPlan>& plans = segment_plans();
    struct Segment {
        std::int64_t target = 0;  // the sample its sync point falls on
        int first_row = 0, rows = 0;
    };
    std::vector<Segment> segments;

    // The rows: each segment, at about 125 BPM, from where the last one would end.
    Score s;
    std::int64_t at = 0;
    for (const SegmentPlan& plan : plans) {
        Segment seg;
        seg.target = target_sample(clock, plan);
        if (seg.target - at < 4 * kRowSamplesAtNominal) cannot_lay_out("two sync points less than a beat apart");
        seg.first_row = static_cast<int>(s.chords.size());
        seg.rows = segment_rows(seg.target - at);
        for (int r = 0; r < seg.rows; ++r) {
            s.chords.push_back(plan.chords[static_cast<std::size_t>(r / kChordRows) % plan.chords.size()]);
            s.in_chord.push_back(r % kChordRows);
        }
        at = seg.target;
        segments.push_back(seg);
    }
    s.rows.resize(s.chords.size());

    for (std::size_t i = 0; i < plans.size(); ++i) {
        s.end = segments[i].first_row + segments[i].rows;
        plans[i].write(s, segments[i].first_row, segments[i].rows);
    }

    // Speed and tempo, each segment's fitted to its sync point from where the last one really
    // ends; each segment cut into patterns, the short one first, so that the tune's last pattern
    // plays out whole; a break ends each short pattern.
    Composed out;
    std::vector<ModPattern> patterns;
    if (!place_control(s, 0, kSetSpeed, kMusicSpeed)) cannot_lay_out("no room for the speed");
    at = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        const Tempo tempo = fit_tempo(seg.rows, seg.target - at);
        int from = tempo.faster_from;
        if (!place_control(s, seg.first_row, kSetSpeed, tempo.bpm + (from > 0 ? 0 : 1)))
            cannot_lay_out("no room for a tempo");
        if (from > 0 && from < seg.rows) {
            // The nearest row with an empty effect column takes the change.
            for (int d = 0; d < seg.rows; ++d) {
                if (from + d < seg.rows && has_room(s, seg.first_row + from + d)) { from += d; break; }
                if (from - d > 0 && has_room(s, seg.first_row + from - d)) { from -= d; break; }
            }
            if (!place_control(s, seg.first_row + from, kSetSpeed, tempo.bpm + 1))
                cannot_lay_out("no room for a tempo");
        }
        at += from * row_samples(tempo.bpm) + (seg.rows - from) * row_samples(tempo.bpm + 1);
        const int short_rows = seg.rows % kModRows;
        std::vector<int> cuts;
        if (short_rows > 0) cuts.push_back(short_rows);
        for (int r = short_rows; r < seg.rows; r += kModRows) cuts.push_back(kModRows);
        int row = seg.first_row;
        if (i == 0) {
            out.layout.sections.push_back({plans[i].section, 0, 0});
        } else if (std::string(plans[i].section) != out.layout.sections.back().name) {
            out.layout.sections.push_back({plans[i].section, static_cast<int>(patterns.size()), 0});
        }
        if (i >= 1) {
            if (plans[i - 1].until == SyncPoint::Flash) out.layout.flash_order = static_cast<int>(patterns.size());
            else out.layout.scene_orders.push_back(static_cast<int>(patterns.size()));
        }
        for (int rows : cuts) {
            if (rows < kModRows && !place_control(s, row + rows - 1, 0xD, 0)) cannot_lay_out("no room for a break");
            ModPattern p{};
            for (int r = 0; r < rows; ++r) p[static_cast<std::size_t>(r)] = s.rows[static_cast<std::size_t>(row + r)];
            patterns.push_back(p);
            row += rows;
        }
    }
    for (std::size_t k = 0; k < out.layout.sections.size(); ++k) {
        const int next = k + 1 < out.layout.sections.size() ? out.layout.sections[k + 1].first_order
                                                             : static_cast<int>(patterns.size());
        out.layout.sections[k].order_count = next - out.layout.sections[k].first_order;
    }

    ModSong& song = out.song;
    song.title = "velk intro";
    song.samples = {make_kick(), make_snare(), make_closed_hat(), make_open_hat(),
                    make_bass(), make_lead(), make_pad(), make_pluck()};
    // Patterns that came out the same are stored once.
    for (const ModPattern& p : patterns) {
        std::size_t index = 0;
        while (index < song.patterns.size() && !(song.patterns[index] == p)) ++index;
        if (index == song.patterns.size()) song.patterns.push_back(p);
        song.orders.push_back(static_cast<std::uint8_t>(index));
    }
    measure(song, out.layout);
    return out;
}

const Composed& composed() {
    static const Composed c = compose(show_clock());
    return c;
}

}  // namespace

int music_tick_samples(int bpm) { return kMixRate * 5 / 2 / bpm; }

ModSong compose_music() { return composed().song; }

ModSong compose_music_for(const ShowClock& clock, MusicLayout& layout) {
    Composed c = compose(clock);
    layout = c.layout;
    return c.song;
}

const MusicLayout& music_layout() { return composed().layout; }

const std::vector<MusicSection>& music_sections() { return composed().layout.sections; }

const std::vector<SilentSpan>& music_silent_spans() {
    static const std::vector<SilentSpan> spans = {};
    return spans;
}

// The show's times in the virtual host with sound and without a key, as `intro-render --scenes`
// lists them; a test holds them to what the show does.
const ShowClock& show_clock() {
    static const ShowClock clock = {
        114'144'768,
        {1'272'144'768, 6'456'786'494, 22'196'841'412, 26'603'568'030, 34'495'354'631, 75'197'052'909,
         91'675'234'366, 102'675'223'243, 121'887'429'000, 133'044'236'580},
        54'297'930'486,
        141'755'917'610,
    };
    return clock;
}
