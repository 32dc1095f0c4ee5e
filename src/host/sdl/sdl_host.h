// The SDL host's show side: the stop request, the audio flag, the paced clock, the console and the show thread's body.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Safe from a signal handler. exit_status is what the process returns: 0 for a closed
// window, 128 + the signal number for a signal. The first request wins and wakes the show
// thread from any sleep at once.
void request_stop(int exit_status);
bool stop_requested();
int stop_exit_status();

// A last resort for a stop that something blocking holds up: once a stop is requested, the
// process ends with its status after grace_ms whether or not main() got there. Call once, early.
void start_stop_watchdog(int grace_ms);

// Set before the show thread starts: whether the audio device opened.
void set_audio_available(bool available);

// The machine time that stands for now on the wall clock, as far as the show has got (for the
// audio thread; meaningful once the show runs).
int64_t paced_machine_now_ns();

struct ShowResult {
    int exit_status = 0;
    bool stopped = false;
};

// The show thread's body: the survey of the scenes, then the show from `from` (seconds or a
// scene name; empty: the start), paced in real time, again from there at the end when `loop`
// is set, and from where each seek asks. The first screen is start_run's. host_sync throws
// RunStop once a stop or a seek was requested.
ShowResult run_player(const std::string& data_folder, const std::string& from, bool loop);

// The player's controls, for the event thread.
void request_seek(uint64_t target);  // to a machine time (clamped into the show)
uint64_t seek_base();                // what a relative seek counts from: the pending target or the position
void set_paused(bool paused);
bool paused();
void press_show_key(uint16_t code);    // a key for the show, at its next operation
const struct Survey* player_survey();  // the scene starts and the length, once surveyed
uint64_t player_position();            // the machine time of the show as last seen

// For the presenter and the audio thread: while a survey or a replay runs the picture stays
// as it is; while one runs or the show is paused the sound is silent. The audio thread takes
// the tune over afresh in each run (current_run counts them), at the frames already mixed
// during the run's replay.
bool picture_held();
bool sound_is_held();
unsigned current_run();
int64_t tune_resume_frames_now();

// Lets the console writer finish what is queued, waiting at most wait_ms; call before exiting.
void finish_console(int wait_ms);
