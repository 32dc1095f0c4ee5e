// The reduced-flashing mode of every host: the limiter fed at each instant of the show's frame
// grid (through grid_instant, in every kind of run), and its pictures for the host to present.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "machine/machine.h"

// Switches the mode, from any thread. While it is on, each grid instant feeds the limiter;
// switched on, and at the start of every run, the limiter starts afresh at the next instant,
// so a run with the mode on from its start presents the pictures intro-render
// --reduce-flashing makes.
void set_reduced_flashing(bool on);
bool reduced_flashing_on();

// The machine time from which a run must feed the limiter so that the picture it presents at
// `target` and after is the one a run with the mode on from the start presents: the limiter's
// pictures depend only on the last kLimiterHistoryFrames frames. 0 when that reaches the start.
uint64_t reduced_flashing_feed_from(uint64_t target);

// From grid_instant and start_run, on the thread that runs the show; while it is set aside (a
// survey, which shows nothing), grid instants pass it by.
void reduced_flashing_instant(uint64_t time, const VgaState& vga);
void reduced_flashing_restart();
void reduced_flashing_aside(bool aside);

// On the thread that runs the show: the picture made at the last instant, or nullptr while the
// mode is off.
const RgbImage* reduced_flashing_picture();

// For a presenter on another thread (call keep_reduced_pictures(true) before the run): the
// latest picture made for an instant at or before machine time now_ns (the earliest one kept
// when all are later) and that instant; false while there is none. `time` comes in as the
// instant of the picture the caller holds, which is then not copied again.
void keep_reduced_pictures(bool keep);
bool reduced_picture_at(int64_t now_ns, RgbImage& picture, uint64_t& time);
