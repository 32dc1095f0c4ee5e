// intro's command line, in the style of intro-render's.
#include "host/sdl/options.h"

#include <sys/stat.h>

#include <cstdio>

#include "files/one_line.h"
#include "files/system.h"
#include "host/command_line.h"
#include "host/player/keys.h"
#include "host/program_name.h"
#include "host/show_run.h"
#include "main/intro.h"

namespace {

constexpr int kMaxWindowSide = 16384;

bool parse_window(IntroOptions& options, const std::string& value, std::string& reason) {
    if (parse_wxh(value, kMaxWindowSide, kMaxWindowSide, options.window_width, options.window_height)) return true;
    reason = "WIDTHxHEIGHT, 1.." + std::to_string(kMaxWindowSide) + " each";
    return false;
}

bool parse_from(IntroOptions& options, const std::string& value, std::string& reason) {
    uint64_t ns = 0;
    if (scene_number(value) < 0 && !parse_time(value, ns)) {
        reason = "seconds (like 12.5), minutes and seconds (like 1:30) or a scene name (" + scene_name_list() + ")";
        return false;
    }
    options.from = value;
    return true;
}

bool parse_volume(IntroOptions& options, const std::string& value, std::string& reason) {
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) > 100) {
        reason = "a whole number from 0 to 100";
        return false;
    }
    options.volume = std::stoi(value);
    return true;
}

// Where the window keeps the volume, in this system's words.
const std::string kVolumeHelp = std::string(
                                    "the volume the window starts at, unmuted (default: the volume and\n"
                                    "mute of the last time, kept under ") +
                                user_state_folder_name() + (is_separator('\\') ? "\\velk-intro\\)" : "/velk-intro/)");

const Option<IntroOptions> kRows[] = {
    {"--data", "DIR",
     "folder the data files are read from (default: the current folder\n"
     "when it holds any, else data/ beside the program, else the installed one)",
     set_path<&IntroOptions::data_folder>},
    {"--fullscreen", nullptr, "start in full screen", set_flag<&IntroOptions::fullscreen>},
    {"--window", "WxH", "open the window at W x H pixels (default: a 4:3 size that fits)", parse_window},
    {"--no-sound", nullptr, "no audio device: the show finds no sound card and plays silent",
     set_flag<&IntroOptions::sound, false>},
    {"--from", "WHEN",
     "start at WHEN: seconds of the show (like 12.5), minutes and seconds\n(like 1:30) or a scene name", parse_from,
     nullptr, true},
    {"--loop", nullptr, "play again from --from at the end, until the window is closed", set_flag<&IntroOptions::loop>},
    {"--volume", "0..100", kVolumeHelp.c_str(), parse_volume, nullptr, true},
    {"--integer-scale", nullptr, "each screen row the same whole number of window rows, the width\nfrom 4:3",
     set_flag<&IntroOptions::integer_scale>},
    {"--reduce-flashing", nullptr,
     "start with reduced flashing (R switches it while playing): no\n"
     "third of the screen by a third changes in light or red more than\n"
     "three times a second (see below)",
     set_flag<&IntroOptions::reduce_flashing>},
    {"--help", nullptr, "print the usage or the version, and exit", set_flag<&IntroOptions::help>, "--help, --version"},
    {"-h", nullptr, nullptr, set_flag<&IntroOptions::help>},
    {"--version", nullptr, nullptr, set_flag<&IntroOptions::version>},
};

// The scene names after `lead`, in lines of at most 80 columns.
std::string scene_names_text() {
    std::string out, line = " ";
    for (int i = 0; i < kSceneCount; ++i) {
        const std::string name = std::string(kSceneNames[i]) + (i + 1 < kSceneCount ? "," : ".");
        if (line.size() + 1 + name.size() > 80) {
            out += line + "\n";
            line.assign(1, ' ');  // not `= " "`: mingw-w64's GCC 12 takes that for an overlapping copy (-Wrestrict)
        }
        line += " " + name;
    }
    return out + line + "\n";
}

std::string help_text() {
    return "usage: " + std::string(program_name()) +
           " [options]\n"
           "Plays the VELK studio intro in a window with its music, as a player: it pauses, seeks\n"
           "and steps by frames with the keys below; closing the window, q or Ctrl+C ends it.\n"
           "\n" +
           option_help(intro_option_table()) + "\n" + keys_help_text() +
           "Page Up within a scene's first 2 s goes to the scene before it. A key for the show\n"
           "pressed before the finale shortens it.\n"
           "\n"
           "WHEN is seconds (12.5), minutes and seconds (1:30) or a scene's name:\n" +
           scene_names_text() +
           "\n"
           "The show has full-screen white flashes, fast flicker and a striped pattern (the fire,\n"
           "the rotating tiles, the plasma). With --reduce-flashing or R no field of the screen a\n"
           "third wide and a third high changes in light or red more than three times a second,\n"
           "by both rules of the renderer's --flash-report, and EA's analyser IRIS passes the\n"
           "whole show: flicker is cross-faded, a cut that would flash the whole screen is held a\n"
           "moment and faded in, the tiles' stripes are dimmed and the plasma's reds paler.\n"
           "Exit status " +
           intro_exit_statuses() + ".\nTo render the show without a display use " + renderer_name() + ".\n";
}

}  // namespace

const char* intro_exit_statuses() {
    static const std::string text =
        std::string(
            "0 when the show ends or the window is closed, 1 without a display, when the\n"
            "--data folder is missing or when --help or --version cannot be written, 2 for a bad\n"
            "command line, ") +
        stop_exit_statuses();
    return text.c_str();
}

std::span<const Option<IntroOptions>> intro_option_table() { return kRows; }

bool parse_intro_options(int argc, const char* const* argv, IntroOptions& options, std::string& error) {
    return parse_options(intro_option_table(), argc, argv, options, error);
}

int read_command_line(int argc, const char* const* argv, IntroOptions& options) {
    std::string error;
    if (!parse_intro_options(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s (try --help)\n", program_name(), one_line(error).c_str());
        return 2;
    }
    if (options.help) return print_text(help_text());
    if (options.version) return print_text(std::string(program_name()) + " " + INTRO_VERSION + "\n");
    struct stat st {};
    if (!options.data_folder.empty() && (stat(options.data_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::fprintf(stderr, "%s: the data folder %s is missing or not a folder\n", program_name(),
                     one_line(options.data_folder).c_str());
        return 1;
    }
    return -1;
}
