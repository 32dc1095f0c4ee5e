// What a host provides to the stand-in PC; one implementation per host, chosen at link time.
#pragma once

#include <cstddef>
#include <cstdint>

// Called before an operation lands at machine time `at` (never decreasing). The SDL host
// paces against the wall clock here; the virtual host captures the frames and sound that
// fall before `at`. Either may throw its own stop exception when a stop was requested.
void host_sync(uint64_t at);

// Sound card detection: true when an audio output opened.
bool host_audio_open();

// Console bytes, code page 437, as the show writes them.
void host_console(const char* bytes, size_t count);
