// The tune's parts, section by section: the score they write into, its harmony, and one writer
// for each stretch of the show.
#pragma once

#include <array>
#include <vector>

#include "composition.h"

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

constexpr int kBarRows = 16;

// A chord and how many rows it lasts.
struct Harmony {
    Chord chord;
    int rows;
};

// The whole tune as one run of rows; each segment (a stretch between two sync points) has its
// own harmony from its first row, and a writer stays inside its segment.
struct Score {
    std::vector<std::array<ModCell, kModChannels>> rows;
    std::vector<Chord> chords;  // per row
    std::vector<int> in_chord;  // per row: rows since its chord began
    int end = 0;                // writes at or after this row are dropped

    ModCell* at(int row, int channel);
    // Past the last row the tune starts over, on its first chord.
    Chord chord_at(int row) const;
    int chord_row(int row) const { return in_chord[static_cast<std::size_t>(row)]; }
    // Appends `rows` rows of the harmony, repeated as often as it takes.
    void add_rows(const std::vector<Harmony>& harmony, int rows);
};

// The writers: each fills rows [row, row + rows) of the score. `rows` is even, mostly whole
// bars; the writers place fills and endings from the segment's end.
void write_swell(Score& s, int row, int rows);         // the pull-back
void write_pads(Score& s, int row, int rows);          // the wave curtain
void write_build_hats(Score& s, int row, int rows);    // the close-in
void write_build_drive(Score& s, int row, int rows);   // the inner zoom
void write_theme_a1(Score& s, int row, int rows);      // the flame title to the flash
void write_theme_a2(Score& s, int row, int rows);      // the flash and the sparks
void write_break(Score& s, int row, int rows);         // the rotating tiles
void write_theme_b1(Score& s, int row, int rows);      // the fire
void write_theme_b2(Score& s, int row, int rows);      // the plasma
void write_outro_groove(Score& s, int row, int rows);  // the particles
void write_outro_end(Score& s, int row, int rows);     // the finale's words, up to the last one
void write_last_chord(Score& s, int row, int rows);    // the last word: the tonic, dying away
