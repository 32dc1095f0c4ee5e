// One run of the show, the same in every host: its start, the frame grid beside the sound
// clock, and its stop.
//
// A host runs the show like this:
//   1. start_run(folder): the machine, the show's globals and the DOS screen at their start
//      (the host may present that screen now);
//   2. run_to_end(): run_intro on the calling thread until it returns or host_sync throws
//      RunStop;
//   3. in host_sync(at), before anything else of its own: sync_grid(run.grid, at, ...), which
//      calls grid_instant for every instant of the 70.0863 Hz grid up to `at`, in every kind
//      of run (paced, replayed unpaced for a seek, rendered). The sound comes from a
//      SoundClock (host/machine_time.h) on the same machine time.
// On the page a run is never stopped from inside: the page drops the whole module instance
// (its memory, the show's globals, a sleep that is never resumed) and makes a new one for the
// next run, so the web build needs no exception catching.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine_time.h"
#include "machine/machine.h"

// The refresh of mode 13h: the show's frame grid, instant j at frame_time(j, kRefreshHz).
constexpr double kRefreshHz = 70.0863;

// Instants at a fixed rate counted from machine time 0, the show's start.
struct FrameClock {
    double fps = kRefreshHz;
    uint64_t next = 0;     // the index of the next instant
    uint64_t next_at = 0;  // its machine time
};

// Calls each(time) for every instant at or before `at` that has not passed yet, in order.
template <class Each>
void pass_instants_until(FrameClock& clock, uint64_t at, Each&& each) {
    while (clock.next_at <= at) {
        each(clock.next_at);
        ++clock.next;
        clock.next_at = frame_time(clock.next, clock.fps);
    }
}

// The one call every host makes at each instant of the grid, with the state after every
// operation that landed before it; also while a run replays unpaced and silent. What watches
// the picture as it is shown (the flash limiter) is fed here.
void grid_instant(uint64_t time, const VgaState& vga);

// Passes the grid up to `at`: grid_instant, then each(time) for the host's own use of the
// instant (a frame to keep, for instance).
template <class Each>
void sync_grid(FrameClock& grid, uint64_t at, const VgaState& vga, Each&& each) {
    pass_instants_until(grid, at, [&](uint64_t time) {
        grid_instant(time, vga);
        each(time);
    });
}
inline void sync_grid(FrameClock& grid, uint64_t at, const VgaState& vga) {
    sync_grid(grid, at, vga, [](uint64_t) {});
}

// Thrown by a host's host_sync to end the run there; run_to_end catches it.
struct RunStop {};

// Back to the start: the machine as switched on (data_folder set), every global of the show
// at its start value, and the DOS screen built from the data folder (under the VGA lock, for
// a presenter that may already look).
void start_run(const std::string& data_folder);

struct RunEnd {
    int exit_status = 0;
    bool stopped = false;   // ended by a RunStop
    uint64_t end_time = 0;  // machine time when run_intro returned or was stopped
};

// Runs the show from where start_run left it to its end or a RunStop. Any other exception
// goes on to the caller.
RunEnd run_to_end();
