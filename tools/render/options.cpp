// intro-render's command line.
#include "options.h"

#include <cstdlib>
#include <cstring>

#include "host/command_line.h"
#include "main/intro.h"

namespace {

bool parse_time_point(const std::string& text, bool scene_end, TimePoint& point) {
    for (int i = 0; i < kSceneCount; ++i) {
        if (text == kSceneNames[i]) {
            point.kind = scene_end ? TimePoint::Kind::SceneEnd : TimePoint::Kind::SceneStart;
            point.scene = i;
            return true;
        }
    }
    if (!parse_seconds(text, point.ns)) return false;
    point.kind = TimePoint::Kind::Seconds;
    return true;
}

bool parse_size(const std::string& text, RenderOptions& options) {
    if (text == "native") {
        options.native_size = true;
        return true;
    }
    if (!parse_wxh(text, kMaxWidth, kMaxHeight, options.width, options.height)) return false;
    options.native_size = false;
    return true;
}

bool parse_fps(const std::string& text, RenderOptions& options) {
    // Digits with at most six decimals, so that the fraction given to ffmpeg is exact.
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

}  // namespace

bool parse_seconds(const std::string& text, uint64_t& ns) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (text.empty() || whole.size() > 9 || decimals.size() > 9 || (dot != std::string::npos && decimals.empty()) ||
        whole.find_first_not_of("0123456789") != std::string::npos ||
        decimals.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t value = std::strtoull(whole.c_str(), nullptr, 10) * 1'000'000'000;
    uint64_t scale = 100'000'000;
    for (char c : decimals) {
        value += static_cast<uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    ns = value;
    return true;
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool has_value = split_option(arg, value);
        auto take = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto flag = [&]() -> bool {
            if (!has_value) return true;
            error = arg + " takes no value";
            return false;
        };
        auto bad = [&](const char* what) {
            error = "bad " + arg + " '" + value + "': " + what;
            return false;
        };

        if (arg == "--help" || arg == "-h") {
            if (!flag()) return false;
            options.help = true;
        } else if (arg == "--version") {
            if (!flag()) return false;
            options.version = true;
        } else if (arg == "--scenes") {
            if (!flag()) return false;
            options.list_scenes = true;
        } else if (arg == "--no-sound") {
            if (!flag()) return false;
            options.sound = false;
        } else if (arg == "--quiet") {
            if (!flag()) return false;
            options.quiet = true;
        } else if (arg == "--data" || arg == "--console" || arg == "--raw" || arg == "--out" || arg == "--frames" ||
                   arg == "--wav") {
            if (!take()) return false;
            if (value.empty()) return bad("an empty path");
            std::string& path = arg == "--data"      ? options.data_folder
                                : arg == "--console" ? options.console_path
                                : arg == "--raw"     ? options.raw_path
                                : arg == "--out"     ? options.out_path
                                : arg == "--frames"  ? options.frames_dir
                                                     : options.wav_path;
            if (arg != "--data" && !path.empty()) {
                error = arg + " is given twice";
                return false;
            }
            path = value;
        } else if (arg == "--fps") {
            if (!take()) return false;
            if (!parse_fps(value, options)) return bad("a rate from 1 to 1000 with at most six decimals");
        } else if (arg == "--size") {
            if (!take()) return false;
            if (!parse_size(value, options)) return bad("WIDTHxHEIGHT up to 3840x2880, or native");
        } else if (arg == "--from" || arg == "--to") {
            if (!take()) return false;
            TimePoint& point = arg == "--from" ? options.from : options.to;
            if (!parse_time_point(value, arg == "--to", point)) return bad("seconds or a scene name (see --scenes)");
        } else if (arg == "--crf") {
            if (!take()) return false;
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(value.c_str()) > 51)
                return bad("a whole number from 0 to 51");
            options.quality.crf = std::atoi(value.c_str());
        } else if (arg == "--preset") {
            if (!take()) return false;
            if (!valid_preset(value))
                return bad("one of ultrafast superfast veryfast faster fast medium slow slower veryslow placebo");
            options.quality.preset = value;
        } else if (arg == "--tune") {
            if (!take()) return false;
            if (!valid_tune(value)) return bad("one of none film animation grain stillimage psnr ssim fastdecode");
            options.quality.tune = value;
        } else if (arg == "--chunk-frames") {
            if (!take()) return false;
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::atoi(value.c_str()) < 1)
                return bad("a whole number of frames from 1");
            options.chunk_frames = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--key-at") {
            if (!take()) return false;
            uint64_t ns = 0;
            if (!parse_seconds(value, ns)) return bad("seconds of machine time");
            options.key_times.push_back(ns);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.help || options.version || options.list_scenes) return true;
    if (options.out_path.empty() && options.frames_dir.empty() && options.wav_path.empty() &&
        options.raw_path.empty() && options.console_path.empty()) {
        error = "nothing to write: give --out, --frames, --wav, --raw or --console (or --scenes)";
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

const char* help_text() {
    return "usage: intro-render [options]\n"
           "Plays the show in machine time, as fast as the CPU allows, and writes what it showed\n"
           "and played: a video, PNG frames, a WAV file, raw frame records, the console text.\n"
           "\n"
           "Output (at least one; each once):\n"
           "  --out FILE.mp4    H.264 video with AAC sound at 48 kHz, through the ffmpeg program\n"
           "  --frames DIR      PNG frames DIR/frame-000000.png, ... (the folder is made if missing)\n"
           "  --wav FILE.wav    the sound as the show plays it: 22,222 Hz stereo, 16 bits\n"
           "  --raw FILE        raw frame records (machine time, mode, display memory, colour\n"
           "                    registers, text screen), and one of the state at the end\n"
           "  --console FILE    every byte the show wrote to its console\n"
           "  --scenes          list the scenes with their start and end times and the time the\n"
           "                    music starts playing, and write nothing\n"
           "\n"
           "What to render:\n"
           "  --data DIR        folder the data files are read from (default: the current folder\n"
           "                    when it holds any, else the one installed with the program)\n"
           "  --from WHEN       start at WHEN: seconds of machine time, or a scene's name (its start)\n"
           "  --to WHEN         end before WHEN: seconds, or a scene's name (its end)\n"
           "  --key-at SECONDS  a key press lands in the keyboard buffer then (repeatable)\n"
           "  --fps F           frames per second of machine time (default 70.0863, the refresh\n"
           "                    of mode 13h); frame j shows the screen at j / F seconds\n"
           "  --size WxH        frame size of the video and the PNGs (default 1600x1200): the\n"
           "                    picture fills a centred 4:3 area, black bars around it\n"
           "  --size native     PNGs at the mode's own size: 320x200, 320x400 (the coarse mode of\n"
           "                    the fire), 640x400 (text)\n"
           "  --no-sound        the sound card detection finds nothing; the show runs silent\n"
           "  --quiet           no progress bar (it shows only when standard error is a terminal)\n"
           "  --help, --version\n"
           "\n"
           "The video (libx264; the part is cut into chunks of ten seconds, encoded at once on\n"
           "as many cores as the process may use, and joined; the bytes do not depend on them):\n"
           "  --crf N           quality, 0 (lossless) to 51 (default 18; lower is better and larger)\n"
           "  --preset NAME     x264's speed against size: ultrafast ... veryfast (default) ... placebo\n"
           "  --tune NAME       x264's tuning: animation (default), film, grain, stillimage, psnr,\n"
           "                    ssim, fastdecode, or none\n"
           "  --chunk-frames N  frames in a chunk instead of ten seconds' worth (changes the bytes)\n"
           "\n"
           "Each file is written under a temporary name beside it and takes its name when the run\n"
           "is complete; a run that fails or is stopped leaves the files that were there as they were.\n"
           "Frames are numbered from 0 at the first frame of the part. Exit status 0 on success,\n"
           "1 when an output fails, 2 for a bad command line, 130 on Ctrl+C, 143 on SIGTERM.\n"
           "\n"
           "Example: intro-render --data build/data --out show.mp4\n";
}
