// What the window asks of the operating system beyond SDL, with one implementation for POSIX
// systems (window_system_posix.cpp) and one for Windows (window_system_windows.cpp), chosen at
// build time.
#pragma once

#include <cstdint>

// A count that one side raises and another waits on; raised from a signal handler too.
struct Wake;
Wake* make_wake();  // never freed: a handler may still raise it as the process exits
void wake_post(Wake* wake);
void wake_wait(Wake* wake);
// Waits until it is raised or the steady clock (std::chrono::steady_clock, in ns since its
// epoch) reads deadline_ns: true when raised.
bool wake_wait_until(Wake* wake, int64_t deadline_ns);

// Before SDL starts: on Linux the video drivers worth probing, on Windows per-monitor DPI
// awareness and, started from a console, that console (attached, for --help, the errors and the
// console text, in UTF-8).
void prepare_window_system();

// Whether a GPU may drive the screen: false when only a rasteriser on the CPU could (no
// device node on Linux; on Windows only the Basic Render Driver, WARP or Mesa's llvmpipe),
// and the window then draws on the CPU itself, far cheaper than such a rasteriser. Under Wine
// it asks SDL for OpenGL, whose renderer the presenter checks.
bool gpu_may_be_there();

// Standard error sent to the null device for a moment (sound libraries print their own noise
// when no device answers) and given back.
int silence_stderr();
void restore_stderr(int saved);
