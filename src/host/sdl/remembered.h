// The window's volume and mute from one run to the next, as the page keeps them in its
// browser: a small file, velk-intro/player under $XDG_STATE_HOME (else ~/.local/state; on
// Windows %LOCALAPPDATA%).
#pragma once

#include <string>

struct Remembered {
    int volume = 100;  // 0..100
    bool muted = false;
};

// The file's path; empty when there is no home folder to keep it in.
std::string remembered_path();

// What the file says: "volume N" and "muted 0|1" lines. The defaults when it is missing,
// unreadable or damaged in any way (nothing is said: it is only a convenience).
Remembered recall();

// Writes the file whole (a temporary name, then the rename), making its folder; a failure is
// let go without a word and never stops the show.
void remember(const Remembered& remembered);
