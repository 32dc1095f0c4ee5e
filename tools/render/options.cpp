// intro-render's command line.
#include "options.h"

#include <cstdlib>

#include "files/system.h"
#include "host/program_name.h"

namespace {

using Row = Option<RenderOptions>;

bool parse_time_point(const std::string& text, bool scene_end, TimePoint& point) {
    if (const int scene = scene_number(text); scene >= 0) {
        point.kind = scene_end ? TimePoint::Kind::SceneEnd : TimePoint::Kind::SceneStart;
        point.scene = scene;
        return true;
    }
    if (!parse_time(text, point.ns)) return false;
    point.kind = TimePoint::Kind::Seconds;
    return true;
}

bool parse_size(RenderOptions& options, const std::string& text, std::string& reason) {
    if (text == "native") {
        options.native_size = true;
        return true;
    }
    if (!parse_wxh(text, kMaxWidth, kMaxHeight, options.width, options.height)) {
        reason = "WIDTHxHEIGHT up to 3840x2880, or native";
        return false;
    }
    options.native_size = false;
    return true;
}

bool parse_fps(RenderOptions& options, const std::string& text, std::string& reason) {
    // Digits with at most six decimals, so that the fraction given to ffmpeg is exact.
    reason = "a rate from 1 to 1000 with at most six decimals";
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 4 || decimals.size() > 6 || (dot != std::string::npos && decimals.empty()) ||
        whole.find_first_not_of("0123456789") != std::string::npos ||
        decimals.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const double fps = std::strtod(text.c_str(), nullptr);
    if (!(fps >= 1.0) || fps > 1000.0) return false;
    options.fps = fps;
    options.fps_text = text;
    return true;
}

template <bool scene_end>
bool parse_when(RenderOptions& options, const std::string& text, std::string& reason) {
    reason = "seconds, m:ss or a scene name (see --scenes)";
    return parse_time_point(text, scene_end, scene_end ? options.to : options.from);
}

bool parse_crf(RenderOptions& options, const std::string& value, std::string& reason) {
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(value.c_str()) > 51) {
        reason = "a whole number from 0 to 51";
        return false;
    }
    options.quality.crf = std::atoi(value.c_str());
    return true;
}

// A value from a list: stored when it is one of them, else the list is the reason.
bool choose(bool listed, const std::string& value, std::string& field, const char* list, std::string& reason) {
    if (!listed) {
        reason = std::string("one of ") + list;
        return false;
    }
    field = value;
    return true;
}

bool parse_preset(RenderOptions& options, const std::string& value, std::string& reason) {
    return choose(valid_preset(value), value, options.quality.preset,
                  "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo", reason);
}

bool parse_tune(RenderOptions& options, const std::string& value, std::string& reason) {
    return choose(valid_tune(value), value, options.quality.tune,
                  "none film animation grain stillimage psnr ssim fastdecode", reason);
}

bool parse_chunk_frames(RenderOptions& options, const std::string& value, std::string& reason) {
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(value.c_str()) < 1) {
        reason = "a whole number of frames from 1";
        return false;
    }
    options.chunk_frames = std::strtoull(value.c_str(), nullptr, 10);
    return true;
}

bool parse_key_at(RenderOptions& options, const std::string& value, std::string& reason) {
    uint64_t ns = 0;
    if (!parse_seconds(value, ns)) {
        reason = "seconds of machine time";
        return false;
    }
    options.key_times.push_back(ns);
    return true;
}

const Row kRows[] = {
    {nullptr, nullptr, "Output (at least one; each once; FILE - is the standard output, for one of them):"},
    {"--out", "FILE.mp4",
     "H.264 video with AAC sound at 48 kHz, through the ffmpeg program\n(a file: MP4 needs seeking)",
     set_path<&RenderOptions::out_path>, nullptr, true},
    {"--frames", "DIR", "PNG frames DIR/frame-000000.png, ... (the folder is made if missing)",
     set_path<&RenderOptions::frames_dir>, nullptr, true},
    {"--wav", "FILE.wav", "the sound as the show plays it: 22,222 Hz stereo, 16 bits",
     set_path<&RenderOptions::wav_path>, nullptr, true},
    {"--raw", "FILE",
     "raw frame records (machine time, mode, display memory, colour\n"
     "registers, text screen), and one of the state at the end",
     set_path<&RenderOptions::raw_path>, nullptr, true},
    {"--console", "FILE", "every byte the show wrote to its console during the part",
     set_path<&RenderOptions::console_path>, nullptr, true},
    {"--flash-report", "FILE",
     "a check of the pictures per scene, at native size at 70.0863\n"
     "frames a second: general and red flashes of each pixel (WCAG\n"
     "2.3.1) and of each field's mean (as IRIS counts them), and a\n"
     "striped pattern; exit status 3 when a scene fails (the other\n"
     "outputs are written either way)",
     set_path<&RenderOptions::flash_report_path>, nullptr, true},
    {"--scenes", nullptr,
     "list the scenes with their start and end times and the time the\n"
     "music starts playing, and write nothing",
     set_flag<&RenderOptions::list_scenes>},
    {nullptr, nullptr, "What to render:"},
    {"--data", "DIR",
     "folder the data files are read from (default: the current folder\n"
     "when it holds any, else data/ beside the program, else the installed one)",
     set_path<&RenderOptions::data_folder>},
    {"--from", "WHEN",
     "start at WHEN: seconds of machine time (12.5 or 1:30), from the frame\n"
     "shown then (the last at or before it); or a scene's name, from its\n"
     "first frame",
     parse_when<false>},
    {"--to", "WHEN",
     "end at WHEN, where --from WHEN would start: seconds (12.5 or 1:30),\n"
     "before the frame shown then; or a scene's name, at its end (before\n"
     "the next scene's first frame)",
     parse_when<true>},
    {"--key-at", "SECONDS", "a key press lands in the keyboard buffer then (repeatable)", parse_key_at},
    {"--fps", "F",
     "frames per second of machine time (default 70.0863, the refresh\n"
     "of mode 13h); frame j shows the screen at j / F seconds",
     parse_fps},
    {"--size", "WxH",
     "frame size of the video and the PNGs (default 1600x1200): the\n"
     "picture fills a centred 4:3 area, black bars around it",
     parse_size},
    {"--size", "native",
     "PNGs at the mode's own size: 320x200, 320x400 (the coarse mode of\n"
     "the fire), 720x400 (text)"},
    {"--reduce-flashing", nullptr,
     "the pictures through the reduced-flashing limiter (for --out,\n"
     "--frames and --flash-report): no third of the screen by a third\n"
     "changes in light or red more than three times a second; the\n"
     "machine, --raw and the sound stay as in the default show",
     set_flag<&RenderOptions::reduce_flashing>},
    {"--no-sound", nullptr, "the sound card detection finds nothing; the show runs silent",
     set_flag<&RenderOptions::sound, false>},
    {"--allow-missing-data", nullptr,
     "render even when the data folder holds none of the data files\n"
     "(black and silent); without it such a run is refused",
     set_flag<&RenderOptions::allow_missing_data>},
    {"--quiet", nullptr, "no progress bar (it shows only when standard error is a terminal)",
     set_flag<&RenderOptions::quiet>},
    {"--help", nullptr, "print the usage or the version, and exit", set_flag<&RenderOptions::help>,
     "--help, --version"},
    {"-h", nullptr, nullptr, set_flag<&RenderOptions::help>},
    {"--version", nullptr, nullptr, set_flag<&RenderOptions::version>},
    {nullptr, nullptr,
     "The video (libx264; the part is cut into chunks of ten seconds, encoded at once on\n"
     "as many cores as the process may use, and joined; the bytes do not depend on them):"},
    {"--crf", "N", "quality, 0 (lossless) to 51 (default 18; lower is better and larger)", parse_crf},
    {"--preset", "NAME", "x264's speed against size: ultrafast ... veryfast (default) ... placebo", parse_preset},
    {"--tune", "NAME",
     "x264's tuning: animation (default), film, grain, stillimage, psnr,\n"
     "ssim, fastdecode, or none",
     parse_tune},
    {"--chunk-frames", "N", "frames in a chunk instead of ten seconds' worth (changes the bytes)", parse_chunk_frames},
};

}  // namespace

std::span<const Option<RenderOptions>> render_option_table() { return kRows; }

const char* render_exit_statuses() {
    static const std::string text =
        std::string(
            "0 on success, 1 when an output fails or the data folder holds no data file, 2 for a\n"
            "bad command line, 3 when the flash check of --flash-report fails, ") +
        stop_exit_statuses();
    return text.c_str();
}

std::string fps_fraction(const std::string& fps_text) {
    const size_t dot = fps_text.find('.');
    if (dot == std::string::npos) return fps_text + "/1";
    std::string num = fps_text.substr(0, dot) + fps_text.substr(dot + 1);
    std::string den(1, '1');  // appended, not "1" + string: GCC 12 warns falsely (-Wrestrict)
    den.append(fps_text.size() - dot - 1, '0');
    while (num.size() > 1 && num[0] == '0') num.erase(0, 1);
    return num + "/" + den;
}

bool parse_options(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    if (!parse_options(render_option_table(), argc, argv, options, error)) return false;
    if (options.help || options.version || options.list_scenes) return true;
    if (options.out_path.empty() && options.frames_dir.empty() && options.wav_path.empty() &&
        options.raw_path.empty() && options.console_path.empty() && options.flash_report_path.empty()) {
        error = "nothing to write: give --out, --frames, --wav, --raw, --console or --flash-report (or --scenes)";
        return false;
    }
    if (options.from.kind == TimePoint::Kind::Seconds && options.to.kind == TimePoint::Kind::Seconds &&
        options.from.ns >= options.to.ns) {
        error = "the part is empty: --from is not before --to";
        return false;
    }
    if (!options.out_path.empty() && options.native_size) {
        error = "--out needs one frame size for the whole video; --size native changes with the mode";
        return false;
    }
    if (!options.out_path.empty() && (options.width % 2 != 0 || options.height % 2 != 0)) {
        error = "--out needs an even width and height";
        return false;
    }
    return true;
}

std::string help_text() {
    const std::string name = program_name();
    return "usage: " + name +
           " [options]\n"
           "Plays the show in machine time, as fast as the CPU allows, and writes what it showed\n"
           "and played: a video, PNG frames, a WAV file, raw frame records, the console text.\n" +
           option_help(render_option_table()) +
           "\n"
           "Each file is written under a temporary name beside it and takes its name when the run\n"
           "is complete; a run that fails or is stopped leaves the files that were there as they were.\n"
           "A part (--from, --to) is a span of frames on the grid of --fps; its sound, raw records,\n"
           "console text and flash check cover the same time, so parts cut at one WHEN join with\n"
           "every frame and sample once. Frames are numbered from 0 at the first frame of the part.\n"
           "Exit status " +
           std::string(render_exit_statuses()) +
           ".\n"
           "The next run into a folder removes what a killed run left there.\n"
           "\n"
           "Example: " +
           name + " --out show.mp4\n";
}
