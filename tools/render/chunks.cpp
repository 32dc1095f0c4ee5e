// The chunk plan, the encoders' arguments and the join list.
#include "chunks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include "files/temp_files.h"
#include "memory.h"

namespace {

bool parse_positive(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value > 0;
}

// A name inside the concat list's quotes: ' ends a quote, so it is written '\''.
std::string quoted(const std::string& name) {
    std::string out = "'";
    for (char c : name) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

bool parse_frame_rate(const std::string& fraction, FrameRate& rate) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) return false;
    uint64_t num = 0, den = 0;
    if (!parse_positive(fraction.substr(0, slash), num) || !parse_positive(fraction.substr(slash + 1), den))
        return false;
    const uint64_t g = std::gcd(num, den);
    rate.num = num / g;
    rate.den = den / g;
    return true;
}

bool joins_exactly(const FrameRate& rate) { return rate.num < 1'000'000; }

uint64_t default_chunk_frames(const FrameRate& rate) {
    if (!joins_exactly(rate)) return UINT64_MAX;
    const uint64_t frames = (20 * rate.num + rate.den) / (2 * rate.den);
    return frames < 1 ? 1 : frames;
}

uint64_t frame_microseconds(uint64_t frame, const FrameRate& rate) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frame) * rate.den * 1'000'000;
    return static_cast<uint64_t>((2 * scaled + rate.num) / (2 * rate.num));
}

bool valid_preset(const std::string& name) {
    for (const char* p :
         {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"}) {
        if (name == p) return true;
    }
    return false;
}

bool valid_tune(const std::string& name) {
    for (const char* t : {"none", "film", "animation", "grain", "stillimage", "psnr", "ssim", "fastdecode"}) {
        if (name == t) return true;
    }
    return false;
}

int parallel_encoders(int width, int height) {
    const int cores = usable_cores();
    // Half of what is free for all of them.
    const uint64_t available = available_memory();
    if (available == kNoLimit) return cores;
    const uint64_t budget = available / 2;
    const uint64_t each = (100ull << 20) + 130ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t fit = budget / each;
    return static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>(fit, static_cast<uint64_t>(cores))));
}

int encoder_threads(uint64_t total_frames, uint64_t chunk_frames) {
    const bool few = total_frames > 0 && chunk_frames > 0 && (total_frames - 1) / chunk_frames + 1 < kFewChunks;
    return few ? kFewChunkEncoderThreads : kEncoderThreads;
}

std::vector<std::string> chunk_arguments(int width, int height, const FrameRate& rate, const Quality& quality,
                                         int threads, const std::string& path) {
    const std::string rate_text = std::to_string(rate.num) + "/" + std::to_string(rate.den);
    // clang-format off
    std::vector<std::string> args = {
        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", std::to_string(width) + "x" + std::to_string(height),
        "-framerate", rate_text, "-i", "pipe:0",
        "-c:v", "libx264", "-preset", quality.preset, "-crf", std::to_string(quality.crf),
        "-threads", std::to_string(threads), "-x264-params", "sync-lookahead=0"};
    if (quality.tune != "none") args.insert(args.end(), {"-tune", quality.tune});
    args.insert(args.end(), {
        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
        "-video_track_timescale", std::to_string(rate.num), "-an", "-f", "mp4", "file:" + path});
    // clang-format on
    return args;
}

std::vector<std::string> sound_arguments(int sample_rate, const std::string& path) {
    return {"-f",   "s16le",       "-ar",  std::to_string(sample_rate),
            "-ac",  "2",           "-i",   "pipe:0",
            "-c:a", "aac",         "-b:a", "192k",
            "-ar",  "48000",       "-vn",  "-f",
            "mp4",  "file:" + path};
}

std::vector<std::string> join_arguments(const std::string& list_path, const std::string& sound_path,
                                        const FrameRate& rate, const std::string& path) {
    return {"-f",
            "concat",
            "-safe",
            "0",
            "-i",
            "file:" + list_path,
            "-i",
            "file:" + sound_path,
            "-map",
            "0:v:0",
            "-map",
            "1:a:0",
            "-c",
            "copy",
            "-video_track_timescale",
            std::to_string(rate.num),
            "-movflags",
            "+faststart",
            "-f",
            "mp4",
            "file:" + path};
}

std::string concat_list(const std::vector<std::string>& names, const std::vector<uint64_t>& first_frames,
                        uint64_t total_frames, const FrameRate& rate) {
    std::string list = "ffconcat version 1.0\n";
    for (size_t k = 0; k < names.size(); ++k) {
        const uint64_t end = k + 1 < first_frames.size() ? first_frames[k + 1] : total_frames;
        list += "file " + quoted(names[k]) + "\n";
        list += "duration " +
                std::to_string(frame_microseconds(end, rate) - frame_microseconds(first_frames[k], rate)) + "us\n";
    }
    return list;
}

std::string temp_beside(const std::string& path, const std::string& tag) { return run_temp_path(folder_of(path), tag); }
