// intro's command line, in the style of intro-render's.
#include "host/sdl/options.h"

#include <sys/stat.h>

#include <cstdio>

#include "host/command_line.h"

namespace {

constexpr int kMaxWindowSide = 16384;

const char* const kHelp =
    "usage: intro [options]\n"
    "Plays the VELK studio intro in a window with its music. F11 or Alt+Enter toggles full\n"
    "screen, Esc leaves it, F12 saves a screenshot in the current folder; closing the window\n"
    "or Ctrl+C ends the show.\n"
    "\n"
    "  --data DIR        folder the data files are read from (default: the current folder\n"
    "                    when it holds any, else the one installed with the program)\n"
    "  --fullscreen      start in full screen\n"
    "  --window WxH      open the window at W x H pixels (default: a 4:3 size that fits)\n"
    "  --no-sound        no audio device: the show finds no sound card and plays silent\n"
    "  --help, --version\n"
    "\n"
    "The show has full-screen white flashes and fast flicker.\n"
    "Exit status 0 when the show ends or the window is closed, 1 without a display, 2 for a\n"
    "bad command line, 130 on Ctrl+C. To render the show without a display use intro-render.\n";

}  // namespace

bool parse_intro_options(int argc, const char* const* argv, IntroOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool has_value = split_option(arg, value);
        const bool takes_value = arg == "--data" || arg == "--window";
        if (takes_value && !has_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!takes_value && has_value) {
            error = arg + " takes no value";
            return false;
        }

        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--no-sound") {
            options.sound = false;
        } else if (arg == "--data") {
            if (value.empty()) {
                error = "bad --data '': an empty path";
                return false;
            }
            options.data_folder = value;
        } else if (arg == "--window") {
            if (!parse_wxh(value, kMaxWindowSide, kMaxWindowSide, options.window_width, options.window_height)) {
                error = "bad --window '" + value + "': WIDTHxHEIGHT, 1.." + std::to_string(kMaxWindowSide) + " each";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

int read_command_line(int argc, const char* const* argv, IntroOptions& options) {
    std::string error;
    if (!parse_intro_options(argc, argv, options, error)) {
        std::fprintf(stderr, "intro: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("intro %s\n", INTRO_VERSION);
        return 0;
    }
    struct stat st {};
    if (!options.data_folder.empty() && (stat(options.data_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::fprintf(stderr, "intro: the data folder %s is missing or not a folder\n", options.data_folder.c_str());
        return 1;
    }
    return -1;
}
