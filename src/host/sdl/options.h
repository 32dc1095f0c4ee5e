// intro's command line.
#pragma once

#include <span>
#include <string>

#include "host/command_line.h"

struct IntroOptions {
    std::string data_folder;  // --data, or empty
    bool fullscreen = false;
    int window_width = 0;  // 0: a size that fits the desktop
    int window_height = 0;
    bool sound = true;
    std::string from;  // --from: seconds, m:ss or a scene name; empty: the start
    bool loop = false;
    int volume = -1;  // -1: as the window had it last time (else 100)
    bool integer_scale = false;
    bool reduce_flashing = false;
    bool help = false;
    bool version = false;
};

// The option rows --help lists and parse_intro_options reads.
std::span<const Option<IntroOptions>> intro_option_table();

// The exit statuses as --help and the manual page give them: "0 when ..., 2 for ...", with a
// '\n' where --help breaks the line.
const char* intro_exit_statuses();

// Reads the arguments; false with a one-line message on a bad one.
bool parse_intro_options(int argc, const char* const* argv, IntroOptions& options, std::string& error);

// Parses, answers --help and --version, checks a --data folder. Returns the exit status when
// the program is done (0 after --help or --version, 1 when standard output cannot take them or
// for a --data folder that is not there, 2 for a bad command line), or -1 when the show is to play.
int read_command_line(int argc, const char* const* argv, IntroOptions& options);
