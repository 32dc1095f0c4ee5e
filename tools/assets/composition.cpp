// The tune written out section by section: chords, bass, drums, the chord channel, lead and plucks.
#include "composition.h"

#include <array>
#include <cstdlib>

#include "synth.h"

namespace {

constexpr int kOrders = 20;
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

// Two chords a pattern, one a pattern half.
constexpr std::array<Chord, kOrders * 2> kChords = {
    kAm, kF, kC, kG,                                  // intro
    kAm, kF, kC, kG, kAm, kF, kC, kG,                 // build
    kAm, kF, kC, kG, kAm, kF, kC, kG,                 // theme A
    kAm, kDm, kF, kE,                                 // break
    kAm, kF, kC, kG, kAm, kDm, kF, kE,                // theme B
    kAm, kF, kC, kG, kAm, kF, kDm, kE,                // outro, back to the start
};

Chord chord_at(int row) { return kChords[static_cast<std::size_t>(row / kChordRows)]; }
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

struct Score {
    std::vector<ModPattern> patterns = std::vector<ModPattern>(kOrders);

    ModCell& at(int row, int channel) {
        return patterns[static_cast<std::size_t>(row / kModRows)][static_cast<std::size_t>(row % kModRows)]
                       [static_cast<std::size_t>(channel)];
    }
};

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

void put_note(Score& s, int channel, int row, int sample, int note_index, int effect = 0, int param = 0) {
    ModCell& c = s.at(row, channel);
    c.sample = byte(sample);
    c.period = mod_period(note_index);
    c.effect = byte(effect);
    c.param = byte(param);
}

void put_effect(Score& s, int channel, int row, int effect, int param) {
    ModCell& c = s.at(row, channel);
    c.effect = byte(effect);
    c.param = byte(param);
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
        const Chord c = chord_at(r);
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
        const int in_chord = r % kChordRows;
        const int offset = (in_chord < kBarRows ? first : second)[static_cast<std::size_t>(in_chord % kBarRows)];
        if (offset < 0) continue;
        const Chord c = chord_at(r);
        const int n = offset == 99 ? approach_to(chord_at(r + kBarRows)) : bass_root(c) + offset;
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
        const Chord c = chord_at(r);
        put_note(s, kBassChannel, r + 12, kBass, bass_root(c) + 12, kPortamento, 0x18);
        put_effect(s, kBassChannel, r + 13, kPortamento, 0);
    }
}

// The break: held roots, the fifth, and a slow glide from it back down to the root.
void bass_break(Score& s, int row, int rows) {
    for (int r = row; r < row + rows; r += kChordRows) {
        const Chord c = chord_at(r);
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
        const Chord c = chord_at(r);
        if (r % kChordRows == 0) {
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
        const Chord c = chord_at(r);
        const std::array<int, 6> offsets = {0, third_of(c), 7, 12, 7, third_of(c)};
        const int k = (r % kChordRows) / step;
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

int order_row(int order) { return order * kModRows; }

void write_intro(Score& s) {
    const int row = order_row(0);
    put_effect(s, kDrumChannel, row, kSetSpeed, 6);
    put_effect(s, kLeadChannel, row, kSetSpeed, 125);
    bass_long(s, row, 2 * kModRows);
    pad_chords(s, row, kModRows, 36, false);
    pad_chords(s, order_row(1), kModRows, 34);
    // Both voices swell in from near silence, so the loop joins quietly.
    put_effect(s, kBassChannel, row, kSetVolume, 6);
    put_effect(s, kChordChannel, row, kSetVolume, 4);
    for (int r = 1; r <= 6; ++r) {
        if (r <= 5) put_effect(s, kBassChannel, row + r, kVolumeSlide, 0x10);
        put_effect(s, kChordChannel, row + r, kVolumeSlide, 0x10);
    }
}

void write_build(Score& s) {
    const int row = order_row(2);
    for (int b = 0; b < 4; ++b) drum_bar(s, row + b * kBarRows, kHats, 36 + 7 * b);
    const int second = order_row(3);
    for (int b = 0; b < 3; ++b) drum_bar(s, second + b * kBarRows, kFourOnFloor);
    drum_bar(s, second + 3 * kBarRows, kFourOnFloorTurn);
    const int third = order_row(4);
    for (int b = 0; b < 3; ++b) drum_bar(s, third + b * kBarRows, kGroove);
    drum_bar(s, third + 3 * kBarRows, kGrooveFill);
    const int fourth = order_row(5);
    drum_bar(s, fourth, kGroove);
    drum_bar(s, fourth + kBarRows, kGroove);
    drum_bar(s, fourth + 2 * kBarRows, kGrooveOpen);
    snare_roll(s, fourth + 3 * kBarRows, kBarRows, 20, 60);

    bass_long(s, row, kModRows);
    bass_eighths(s, second, 3 * kModRows);
    pad_chords(s, row, 4 * kModRows, 32);
    pluck_run(s, row, kModRows, 2, 18);
    pluck_run(s, second, kModRows, 2, 24);
    pluck_run(s, third, 2 * kModRows, 1, 26);
}

void write_theme_a(Score& s) {
    const int row = order_row(6);
    for (int p = 0; p < 4; ++p) {
        const int pattern = row + p * kModRows;
        drum_bar(s, pattern, kGroove);
        drum_bar(s, pattern + kBarRows, kGroove);
        drum_bar(s, pattern + 2 * kBarRows, kGroove);
        drum_bar(s, pattern + 3 * kBarRows, p % 2 == 0 ? kGrooveOpen : kGrooveFill);
    }
    bass_groove(s, row, 4 * kModRows);
    pad_chords(s, row, 4 * kModRows, 26);
    lead_line(s, row, kThemeA1, 34);
    lead_line(s, row + 2 * kModRows, kThemeA2, 36);
}

void write_break(Score& s) {
    const int row = order_row(10);
    bass_break(s, row, 2 * kModRows);
    pad_chords(s, row, 2 * kModRows, 28);
    pluck_run(s, row, kModRows, 2, 34, 14);
    pluck_run(s, order_row(11), kModRows, 1, 28);
    snare_roll(s, order_row(11) + 3 * kBarRows, kBarRows, 14, 56);
}

void write_theme_b(Score& s) {
    const int row = order_row(12);
    for (int p = 0; p < 4; ++p) {
        const int pattern = row + p * kModRows;
        drum_bar(s, pattern, kGrooveB);
        drum_bar(s, pattern + kBarRows, kGrooveB);
        drum_bar(s, pattern + 2 * kBarRows, kGrooveB);
        if (p == 3) {
            snare_roll(s, pattern + 3 * kBarRows, kBarRows, 24, 60);
        } else {
            drum_bar(s, pattern + 3 * kBarRows, p % 2 == 0 ? kGrooveOpen : kGrooveBFill);
        }
    }
    bass_groove_b(s, row, 4 * kModRows);
    pad_chords(s, row, 4 * kModRows, 26);
    lead_line(s, row, kThemeB1, 36);
    lead_line(s, row + 2 * kModRows, kThemeB2, 38);
}

void write_outro(Score& s) {
    const int row = order_row(16);
    for (int b = 0; b < 4; ++b) drum_bar(s, row + b * kBarRows, b == 3 ? kGrooveOpen : kGroove);
    const int second = order_row(17);
    for (int b = 0; b < 3; ++b) drum_bar(s, second + b * kBarRows, kGroove);
    drum_bar(s, second + 3 * kBarRows, kFourOnFloor);
    const int third = order_row(18);
    drum_bar(s, third, kFourOnFloor);
    drum_bar(s, third + kBarRows, kFourOnFloor, 52);
    drum_bar(s, third + 2 * kBarRows, kHats, 44);
    drum_bar(s, third + 3 * kBarRows, kHats, 36);
    const int last = order_row(19);
    drum_bar(s, last, kHats, 26);

    bass_groove(s, row, 2 * kModRows);
    bass_eighths(s, third, kModRows);
    bass_long(s, last, kModRows);
    pad_chords(s, row, 4 * kModRows, 32);
    lead_line(s, row, kOutroLine, 32);
    pluck_run(s, third, kModRows, 2, 22);
    pluck_run(s, last, kChordRows, 2, 16);

    // The last bars fade out, so the end meets the quiet start of the loop.
    for (int r = 36; r < kModRows; r += 2) put_effect(s, kBassChannel, last + r, kVolumeSlide, 0x01);
    for (int r = 44; r < kModRows; r += 2) put_effect(s, kChordChannel, last + r, kVolumeSlide, 0x01);
    for (int ch = 0; ch < kModChannels; ++ch) put_effect(s, ch, last + kModRows - 1, kSetVolume, 0);
}

}  // namespace

ModSong compose_music() {
    Score s;
    write_intro(s);
    write_build(s);
    write_theme_a(s);
    write_break(s);
    write_theme_b(s);
    write_outro(s);

    ModSong song;
    song.title = "velk intro";
    song.samples = {make_kick(), make_snare(), make_closed_hat(), make_open_hat(),
                    make_bass(), make_lead(), make_pad(), make_pluck()};
    // Patterns that came out the same are stored once.
    for (const ModPattern& p : s.patterns) {
        std::size_t index = 0;
        while (index < song.patterns.size() && !(song.patterns[index] == p)) ++index;
        if (index == song.patterns.size()) song.patterns.push_back(p);
        song.orders.push_back(static_cast<std::uint8_t>(index));
    }
    return song;
}

const std::vector<MusicSection>& music_sections() {
    static const std::vector<MusicSection> sections = {
        {"intro", 0, 2}, {"build", 2, 4}, {"theme A", 6, 4},
        {"break", 10, 2}, {"theme B", 12, 4}, {"outro", 16, 4},
    };
    return sections;
}

const std::vector<SilentSpan>& music_silent_spans() {
    static const std::vector<SilentSpan> spans = {};
    return spans;
}
