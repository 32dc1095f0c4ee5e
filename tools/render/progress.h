// The progress bar on standard error: frames done, the show's time, speed, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    bool enabled = false;
    uint64_t from = 0;  // machine time of the part's start and end, ns
    uint64_t to = 0;
    uint64_t total_frames = 0;  // 0 when no frame is written
    uint64_t frames = 0;
    bool running = false;      // the part's first frame has come
    double seconds_left = -1;  // told by the encoders; negative: from the speed so far
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point last_drawn;
    size_t drawn_width = 0;  // of the line on the terminal now
    int columns = 0;         // the terminal's width when it was drawn
};

void progress_start(Progress& progress, uint64_t from, uint64_t to, uint64_t total_frames);
// Redraws at most ten times a second, each time at the terminal's width then (so the line
// follows a terminal that is made narrower or wider); `now` is the machine time reached.
void progress_update(Progress& progress, uint64_t now);
// Draws the final state and ends the line.
void progress_finish(Progress& progress, uint64_t now);
// Clears the bar (before an error message).
void progress_clear(Progress& progress);

// The bar's one line, e.g. "[#####     ]  1234/9937 frames  17.6/141.8 s  52.3x  0:03 left",
// made to fit a terminal of `columns` (never in its last column, where a character would wrap
// the line): the bar narrows, then the frames, the speed and the times go, in that order; below
// 20 columns it is the percentage alone ("37%"). `finished`: the time it took in place of the
// time left.
std::string progress_line(const Progress& progress, uint64_t now, double wall_seconds, int columns,
                          bool finished = false);
