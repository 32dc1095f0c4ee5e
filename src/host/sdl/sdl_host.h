// The SDL host's show side: the stop request, the audio flag and the show thread's body.
#pragma once

#include <atomic>

// Thrown by host_sync once a stop was requested; the show thread's top level catches it.
struct SdlStop {};

// Safe from a signal handler. exit_status is what the process returns: 0 for a closed
// window, 128 + the signal number for a signal. The first request wins.
void request_stop(int exit_status);
bool stop_requested();
int stop_exit_status();

// Set before the show thread starts: whether the audio device opened.
void set_audio_available(bool available);

struct ShowResult {
    int exit_status = 0;
    bool stopped = false;
};

// Runs the show on the calling thread (the machine must be prepared), paced in real time.
ShowResult run_show_paced();
