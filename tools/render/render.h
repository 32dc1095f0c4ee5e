// intro-render's runs of the show: the survey of the scene times, and the render itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/intro.h"
#include "options.h"

// When each scene started and when the show ended, from one run without output.
struct Timeline {
    uint64_t scene_start[kSceneCount] = {};
    bool scene_seen[kSceneCount] = {};
    uint64_t end_time = 0;
    bool finished = false;  // run_intro returned (the run was not cut short)
    bool music_played = false;
    uint64_t music_play = 0;  // machine time of the play call, when the music played
};

// A scene ends where the next one that ran starts, the last one where the show ends.
uint64_t scene_end(const Timeline& timeline, int scene);

// The machine time a command-line point stands for; false with a message when it names a
// scene that did not run.
bool resolve_time(const TimePoint& point, const Timeline& timeline, uint64_t& ns, std::string& error);

// The number of frames j with frame_time(j) < t.
uint64_t frames_before(uint64_t t, double fps);

// The whole command: surveys when it must, runs the show once with every output attached.
// Returns the exit status; errors are printed as one line.
int run_render(const RenderOptions& options);
