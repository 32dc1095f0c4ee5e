// One run of the show, the same in every host: its start, the frame grid beside the sound
// clock, the presses at their machine times, the replay up to a seek's target, and its stop.
//
// A host runs the show like this:
//   1. start_run(folder): the machine, the show's globals and the DOS screen at their start
//      (the host may present that screen now);
//   2. run_to_end(): run_intro on the calling thread until it returns or host_sync throws
//      RunStop;
//   3. in host_sync(at), before anything else of its own: sync_grid(run, at, ...), which
//      calls grid_instant for every instant of the 70.0863 Hz grid up to `at`, in every kind
//      of run (paced, replayed unpaced for a seek, rendered). The sound comes from a
//      SoundClock (host/machine_time.h) on the same machine time.
// Every host keeps a HostRun: begin_run in place of start_run, and sync_run in place of
// sync_grid for a player, which also hands the presses to the show and says whether the run
// is still replaying. A seek stops the run (RunStop) and begins a new one that replays, unpaced and
// silent, to the target with the presses made before it; the music is mixed on the way and
// not heard, so the samples from the target on are those of a straight run.
// On the page a run is never stopped from inside: the page drops the whole module instance
// (its memory, the show's globals, a sleep that is never resumed) and makes a new one for the
// next run, so the web build needs no exception catching.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/machine_time.h"
#include "machine/machine.h"
#include "main/intro.h"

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

// The grid instant at or before machine time t, and the first one at or after it.
uint64_t grid_at_or_before(uint64_t t);
uint64_t grid_at_or_after(uint64_t t);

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

constexpr uint64_t kNever = UINT64_MAX;

// A key as the BIOS gives it (scan code high, character low) at the machine time it reached
// the keyboard buffer.
struct KeyPress {
    uint64_t time = 0;
    uint16_t code = 0;
};

// The presses a seek to `t` keeps: those that reached the show before t.
std::vector<KeyPress> presses_before(const std::vector<KeyPress>& presses, uint64_t t);

// What the hosts share of a run beyond its start.
struct HostRun {
    FrameClock grid;
    // The grid instants from which on the reduced-flashing limiter is fed (0: all of them).
    uint64_t limiter_from = 0;
    // Up to the first operation at or after this the run is replayed: unpaced, silent,
    // nothing shown. 0: no replay; kNever: a survey, which also mixes no sound.
    uint64_t replay_until = 0;
    bool replaying = false;
    std::vector<KeyPress> presses;  // this run's, in order: the replayed ones, then the new ones
    size_t next_replayed = 0;
    size_t replayed_count = 0;
    // Pressed in the host (any thread), handed to the show at the next sync that is not a replay.
    std::mutex incoming_mutex;
    std::vector<uint16_t> incoming;
    std::atomic<bool> any_incoming{false};
};

// The one call every host makes at each instant of the grid, with the state after every
// operation that landed before it; also while a run replays unpaced and silent. What watches
// the picture as it is shown (the flash limiter) is fed here, from run.limiter_from on.
void grid_instant(const HostRun& run, uint64_t time, const VgaState& vga);

// Passes the run's grid up to `at`: grid_instant, then each(time) for the host's own use of
// the instant (a frame to keep, for instance).
template <class Each>
void sync_grid(HostRun& run, uint64_t at, const VgaState& vga, Each&& each) {
    pass_instants_until(run.grid, at, [&](uint64_t time) {
        grid_instant(run, time, vga);
        each(time);
    });
}
inline void sync_grid(HostRun& run, uint64_t at, const VgaState& vga) {
    sync_grid(run, at, vga, [](uint64_t) {});
}

// start_run, and the run set to replay up to `replay_until` with `replayed` (presses before it).
void begin_run(HostRun& run, const std::string& data_folder, uint64_t replay_until, std::vector<KeyPress> replayed);

// A key from the host, for the show at its next sync (safe from any thread).
void press_key(HostRun& run, uint16_t code);

enum class RunPhase { Replaying, ReplayEnded, Playing };

// The shared part of host_sync(at): the grid up to `at`, the replayed presses that are due,
// the host's new ones (logged at `at`; held while replaying), and where the run stands: still
// replaying, its replay ended at this operation (the host starts pacing from `at`), or playing.
RunPhase sync_run(HostRun& run, uint64_t at, const VgaState& vga);
// sync_run's part after the grid, for a host that passes the grid itself (sync_grid with its
// own use of each instant).
RunPhase sync_presses(HostRun& run, uint64_t at);

// Sound samples with a time below `at` that the run delivers to be heard: none before the
// replay's target.
inline bool run_mixes_sound(const HostRun& run) { return run.replay_until != kNever; }

// What a run without presses shows when, from a survey: the whole show replayed (nothing paced,
// mixed or shown), or any run whose trace goes through survey_trace.
struct Survey {
    uint64_t scene_start[kSceneCount] = {};
    bool scene_seen[kSceneCount] = {};
    // The first screen write of the finale's closing, which shows its last glyph: the first
    // after the finale's last key test (after its start when it makes none).
    uint64_t closing = 0;
    bool closing_seen = false;
    bool music_played = false;
    uint64_t music_play = 0;  // machine time of the play call, when the music played
    uint64_t length = 0;      // machine time when the show ended (or the survey was stopped)
    bool done = false;        // the show ran to its end
    bool closing_armed = false;
};

// Records one landed operation into the survey: the scenes' starts, the closing, the music.
// True when it was a scene's first start.
bool survey_trace(Survey& survey, const TraceEvent& e);

// The survey of a run that run() makes from the start to the end, replayed to kNever (the
// trace is the survey's meanwhile). A RunStop ends it early (done stays false). A template,
// so that the call is a direct one: on the page no indirect call may lie on the way to a yield.
void begin_survey(Survey& survey, std::function<void(const TraceEvent&)>& saved_trace);
void end_survey(Survey& survey, std::function<void(const TraceEvent&)>& saved_trace, const RunEnd& end);
template <class Run>
Survey survey_with(Run&& run) {
    Survey survey;
    std::function<void(const TraceEvent&)> saved;
    begin_survey(survey, saved);
    const RunEnd end = run();
    end_survey(survey, saved, end);
    return survey;
}
// The same through a host whose host_sync calls sync_run; the run is left at its end.
Survey survey_show(HostRun& run, const std::string& data_folder);

// The scene playing at machine time t (-1 before the first).
int scene_at(const Survey& survey, uint64_t t);

// A scene ends where the next one that ran starts, the last one where the show ends.
uint64_t scene_end(const Survey& survey, int scene);

// Where Page Up (step -1) and Page Down (+1) go from t: the start of the scene before or after
// the one playing; within the first 2 s of a scene Page Up goes to the one before it. Before
// the first scene Page Up goes to 0; past the last Page Down goes to the length.
uint64_t scene_step_target(const Survey& survey, uint64_t t, int step);

// The scene names, "pull-back-reveal, wave-curtain, ...", for a message.
std::string scene_name_list();

// "12.5" seconds, "1:30" minutes and seconds (parse_time) or a scene name, as machine time;
// false when it is none of them or lies beyond the end (reason says which).
bool parse_when(const Survey& survey, const std::string& text, uint64_t& ns, std::string& reason);
