// The SDL host's show side: the stop request, the audio flag, the paced clock, the console and the show thread's body.
#pragma once

#include <atomic>
#include <cstdint>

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

// Runs the show on the calling thread (after start_run), paced in real time; host_sync throws
// RunStop once a stop was requested.
ShowResult run_show_paced();

// Lets the console writer finish what is queued, waiting at most wait_ms; call before exiting.
void finish_console(int wait_ms);
