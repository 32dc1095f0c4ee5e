// intro-render's command line: what to render, from when to when, and where to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chunks.h"
#include "host/command_line.h"

constexpr const char* kRenderVersion = INTRO_VERSION;  // the project version, from the build
// The largest frame: 4:3 at 2880 lines, about 33 MB of RGB.
constexpr int kMaxWidth = 3840;
constexpr int kMaxHeight = 2880;

// A point of the show given on the command line: seconds of machine time, or a scene's
// start or end by its name.
struct TimePoint {
    enum class Kind { Unset, Seconds, SceneStart, SceneEnd };
    Kind kind = Kind::Unset;
    uint64_t ns = 0;
    int scene = 0;
};

struct RenderOptions {
    std::string data_folder;  // empty until --data or the lookup of host/data_folder.h fills it
    std::string console_path;
    std::string raw_path;
    std::string out_path;    // the video
    std::string frames_dir;  // PNG frames
    std::string wav_path;
    std::string flash_report_path;  // "-": the standard output
    bool reduce_flashing = false;
    std::string fps_text = "70.0863";
    double fps = 70.0863;
    bool native_size = false;
    int width = 1600;
    int height = 1200;
    TimePoint from;
    TimePoint to;
    std::vector<uint64_t> key_times;  // key presses, ns of machine time
    Quality quality;                  // of the video
    uint64_t chunk_frames = 0;        // frames a video chunk holds; 0: ten seconds' worth
    bool sound = true;
    bool allow_missing_data = false;  // render even when the data folder holds no data file
    bool list_scenes = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Reads the arguments; false with a one-line message on a bad one.
bool parse_options(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// A decimal frame rate as an exact fraction num/den, the way ffmpeg is told it.
std::string fps_fraction(const std::string& fps_text);

// The option rows --help lists and parse_options reads.
std::span<const Option<RenderOptions>> render_option_table();

// The exit statuses as --help and the manual page give them: "0 on success, ...", with a '\n'
// where --help breaks the line.
const char* render_exit_statuses();

std::string help_text();
