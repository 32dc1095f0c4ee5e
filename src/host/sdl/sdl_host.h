// The SDL host's show side: the stop request, the show thread's body and its pacing, the
// console. The state lives in main's structure; this side reaches it through the ShowSide a
// run is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/machine_time.h"
#include "host/pacing.h"
#include "host/sdl/show_link.h"
#include "host/show_run.h"

// Safe from a signal handler. exit_status is what the process returns: 0 for a closed
// window, 128 + the signal number for a signal. The first request wins and wakes the show
// thread from any sleep at once.
void request_stop(int exit_status);
bool stop_requested();
int stop_exit_status();

// A last resort for a stop that something blocking holds up: once a stop is requested, the
// process ends with its status after grace_ms whether or not main() got there. Call once, early.
void start_stop_watchdog(int grace_ms);

// Wakes the show thread for a seek posted in the link (from its sleep, its pause or its wait
// for the next seek), or from a pause for a change of the pause or a frame step. Only a seek
// cuts a paced sleep short: it ends the run anyway.
void wake_for_seek();
void wake_from_pause();

// What the show thread keeps.
struct ShowSide {
    std::string data_folder;
    bool card = true;     // the show finds a sound card (all but --no-sound)
    bool device = false;  // an audio device plays the tune (else it is mixed for no one)
    ShowLink* link = nullptr;
    HostRun run;
    Pacer pacer;
    SoundClock replay_sound;  // the music mixed unheard while a run replays
    uint32_t number = 0;      // of the seek the running run came from
};

// The show thread's body: the survey of the scenes (published in the link), then a run for
// every seek the event thread posts, paced in real time, until a stop. A run replays, unpaced
// and silent, to its seek's instant with the presses made before it; a run that plays to the
// show's end says so in the link and waits for the next seek. The first screen is start_run's.
void run_show(ShowSide& show);

// The machine time that stands for now on the wall clock, as far as the show has got (for the
// audio thread and the presenter; meaningful once the show runs).
int64_t paced_machine_now_ns(const ShowLink& link);

// Lets the console writer finish what is queued, waiting at most wait_ms; call before exiting.
void finish_console(int wait_ms);
