// intro-render's runs of the show: the survey of the scene times, and the render itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/show_run.h"
#include "main/intro.h"
#include "options.h"

// The machine time a command-line point stands for, from a survey of the scene times (one
// without output, or one that stopped once it knew enough); false with a message when it
// names a scene that did not run.
bool resolve_time(const TimePoint& point, const Survey& survey, uint64_t& ns, std::string& error);

// The number of frames j with frame_time(j) < t.
uint64_t frames_before(uint64_t t, double fps);

// The whole command: surveys when it must, runs the show once with every output attached.
// Returns the exit status; errors are printed as one line.
int run_render(const RenderOptions& options);
