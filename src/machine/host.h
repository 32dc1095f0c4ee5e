// What a host provides to the stand-in PC; one implementation per host, chosen at link time.
//
// A new host, in order (src/host/virtual/virtual_host.cpp is the shortest to copy):
//   1. Define the three functions below in the host's own room (src/host/NAME/), and nothing
//      else the show calls: the show never names a host.
//   2. Link the program with the show library and no other host; read the command line through
//      the option table of host/command_line.h and the data folder through host/data_folder.h.
//   3. Start each run with start_run (host/show_run.h): the machine, the show's globals and the
//      DOS screen at their start. The host may show that screen now.
//   4. Run the show with run_to_end, on a thread that may block in host_sync (a player keeps
//      its window's events on another).
//   5. In host_sync, first pass the frame grid (sync_grid, or sync_run for a player with keys
//      and seeks); then present, pace or capture; to stop, throw RunStop, which run_to_end
//      catches (the page never stops a run from inside: it drops the module instance).
//   6. Hand the sound over on the machine clock: music_mix (music/music.h) at kMixRate, counted
//      by a SoundClock (host/machine_time.h) or, for a device, an AudioClock (host/pacing.h).
//   7. After the run: the last frame as the show left it, the console's last bytes, the exit
//      status from RunEnd (128 + N after a stop signal: files/whole_file.h catches them).
#pragma once

#include <cstddef>
#include <cstdint>

// Called by machine_land (machine/machine.cpp), on the show's thread, before every costed
// operation lands at machine time `at` (never decreasing). The SDL host paces against the
// wall clock here; the virtual host captures the frames and sound that fall before `at`; the
// page yields to the browser. Each may throw RunStop to end the run.
void host_sync(uint64_t at);

// Called by music_detect (music/music.cpp), the show's sound card detection, once a run: true
// when an audio output opened.
bool host_audio_open();

// Called by console_write (platform/console.cpp) after the bytes are on the text screen: the
// console bytes, code page 437, as the show writes them.
void host_console(const char* bytes, size_t count);
