// intro-render's runs of the show: a survey when scene times or the whole sound are needed
// first, then the render with every output attached.
#include "render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "display/display.h"
#include "encoder.h"
#include "host/virtual/virtual_host.h"
#include "music/music.h"
#include "outputs.h"
#include "pipeline.h"
#include "progress.h"

namespace {

constexpr uint16_t kKeyPress = 0x3920;  // the space bar: scan code 0x39, character ' '
constexpr uint64_t kNever = UINT64_MAX;

struct RenderFailure {
    std::string message;
};
struct Interrupted {};

volatile std::sig_atomic_t interrupt_signal = 0;

extern "C" void on_interrupt(int sig) { interrupt_signal = sig; }

void check_interrupt() {
    if (interrupt_signal != 0) throw Interrupted{};
}

std::string seconds_text(uint64_t ns) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%09llu", static_cast<unsigned long long>(ns / 1'000'000'000),
                  static_cast<unsigned long long>(ns % 1'000'000'000));
    return buffer;
}

// Sound samples with a time below t: n / rate < t seconds.
uint64_t samples_before(uint64_t t) {
    if (t == kNever) return kNever;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

VirtualConfig base_config(const RenderOptions& options) {
    VirtualConfig config;
    config.data_folder = options.data_folder;
    config.sound = options.sound;
    config.fps = options.fps;
    std::vector<uint64_t> keys = options.key_times;
    std::sort(keys.begin(), keys.end());
    for (uint64_t t : keys) config.keys.emplace_back(t, kKeyPress);
    return config;
}

bool uses_scene(const TimePoint& p) {
    return p.kind == TimePoint::Kind::SceneStart || p.kind == TimePoint::Kind::SceneEnd;
}

// Whether the survey has seen what a point needs: a scene's start, or the start of a
// scene after it for its end.
bool known(const TimePoint& p, const Timeline& timeline) {
    if (p.kind == TimePoint::Kind::SceneStart) return timeline.scene_seen[p.scene];
    if (p.kind != TimePoint::Kind::SceneEnd) return true;
    if (!timeline.scene_seen[p.scene]) return false;
    if (timeline.finished) return true;
    for (int next = p.scene + 1; next < kSceneCount; ++next) {
        if (timeline.scene_seen[next]) return true;
    }
    return false;
}

// Runs the show without pictures: the scene starts, the end, and (when asked) the sound
// from time 0, up to stop_at; or, when whole is false, only until the scene times the
// part names are known.
Timeline survey(const RenderOptions& options, uint64_t stop_at, bool whole, std::vector<int16_t>* sound) {
    VirtualConfig config = base_config(options);
    Timeline timeline;
    config.trace = [&](const TraceEvent& e) {
        if (e.kind != TraceKind::SceneStart || e.offset >= uint32_t(kSceneCount) || timeline.scene_seen[e.offset])
            return;
        timeline.scene_start[e.offset] = e.time;
        timeline.scene_seen[e.offset] = true;
        check_interrupt();
        if (!whole && known(options.from, timeline) && known(options.to, timeline)) throw VirtualStop{};
    };
    if (sound != nullptr) {
        config.on_audio = [&](const int16_t* samples, size_t n) {
            check_interrupt();
            sound->insert(sound->end(), samples, samples + 2 * n);
        };
    }
    config.stop_at = stop_at;
    const VirtualResult result = run_virtual(config);
    timeline.end_time = result.end_time;
    timeline.finished = !result.stopped;
    return timeline;
}

void print_scenes(const Timeline& timeline) {
    std::printf("%-3s %-18s %14s %14s %14s\n", "#", "scene", "start s", "end s", "length s");
    for (int i = 0; i < kSceneCount; ++i) {
        if (!timeline.scene_seen[i]) {
            std::printf("%-3d %-18s %14s\n", i, kSceneNames[i], "(did not run)");
            continue;
        }
        const uint64_t start = timeline.scene_start[i], end = scene_end(timeline, i);
        std::printf("%-3d %-18s %14s %14s %14s\n", i, kSceneNames[i], seconds_text(start).c_str(),
                    seconds_text(end).c_str(), seconds_text(end - start).c_str());
    }
    std::printf("%-3s %-18s %14s %14s\n", "", "end of the show", "", seconds_text(timeline.end_time).c_str());
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

File open_output(const std::string& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file) throw RenderFailure{"cannot write " + path + ": " + std::strerror(errno)};
    return file;
}

void make_frames_dir(const std::string& dir) {
    if (is_directory(dir)) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !is_directory(dir)) {
        throw RenderFailure{"cannot make the folder " + dir + ": " + (ec ? ec.message() : "not a folder")};
    }
}

// The conversion threads: the cores there are, less one for the show (ffmpeg shares them).
int worker_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores <= 1 ? 1u : cores - 1, 1u, 16u));
}

int render(const RenderOptions& options, Progress& progress) {
    if (!is_directory(options.data_folder))
        throw RenderFailure{"the data folder " + options.data_folder + " is missing or not a folder"};

    if (options.list_scenes) {
        print_scenes(survey(options, kNever, true, nullptr));
        return 0;
    }

    // Every output is opened before the show runs, so a bad path fails at once.
    File console_file, raw_file, wav_file;
    if (!options.console_path.empty()) console_file = open_output(options.console_path, "wb");
    if (!options.raw_path.empty()) raw_file = open_output(options.raw_path, "wb");
    if (!options.wav_path.empty()) wav_file = open_output(options.wav_path, "wb");
    if (!options.frames_dir.empty()) make_frames_dir(options.frames_dir);
    const bool video = !options.out_path.empty();
    if (video) {
        if (!ffmpeg_available())
            throw RenderFailure{"ffmpeg not found on the PATH: --out needs it (Debian package ffmpeg)"};
        open_output(options.out_path, "ab");
    }
    const bool pictures = raw_file || !options.frames_dir.empty() || video;

    // The survey: scene names need the scene times, the video needs its whole sound before
    // the frames go out, and the progress bar wants to know where the end is.
    const bool numeric_to = options.to.kind == TimePoint::Kind::Seconds;
    const bool need_end = video || progress.enabled;
    const bool need_survey = uses_scene(options.from) || uses_scene(options.to) || (need_end && !numeric_to);
    Timeline timeline;
    std::vector<int16_t> sound;
    const bool sound_from_survey = video;
    const bool surveyed = need_survey || video;
    if (surveyed) {
        // A part that ends at a scene is surveyed until that scene's end is known; one that ends
        // at a time, up to that time; one without an end, to the end when the end is needed.
        const bool early = uses_scene(options.to) || (options.to.kind == TimePoint::Kind::Unset && !need_end);
        timeline = survey(options, numeric_to ? options.to.ns : kNever, !early, sound_from_survey ? &sound : nullptr);
    }
    std::string error;
    uint64_t from = 0, to = kNever;
    if (options.from.kind != TimePoint::Kind::Unset && !resolve_time(options.from, timeline, from, error))
        throw RenderFailure{error};
    if (options.to.kind != TimePoint::Kind::Unset && !resolve_time(options.to, timeline, to, error))
        throw RenderFailure{error};
    if (from >= to)
        throw RenderFailure{"the part is empty: --from " + seconds_text(from) + " is not before --to " +
                            seconds_text(to)};
    if (surveyed && timeline.finished && from >= timeline.end_time)
        throw RenderFailure{"the part is empty: the show ends at " + seconds_text(timeline.end_time) + " s"};

    const uint64_t sound_from = samples_before(from);
    const uint64_t sound_to = samples_before(to);
    const uint64_t end = surveyed && timeline.finished ? std::min(to, timeline.end_time) : to;
    progress_start(progress, from, end == kNever ? from : end,
                   pictures && end != kNever ? frames_before(end, options.fps) - frames_before(from, options.fps) : 0);

    Encoder encoder;
    if (video) {
        std::vector<int16_t> part;
        const uint64_t available = sound.size() / 2;
        const uint64_t a = std::min(sound_from, available), b = std::min(sound_to, available);
        part.assign(sound.begin() + static_cast<std::ptrdiff_t>(2 * a),
                    sound.begin() + static_cast<std::ptrdiff_t>(2 * b));
        if (wav_file) {
            sound = part;
        } else {
            sound.clear();
            sound.shrink_to_fit();
        }
        EncoderSettings settings;
        settings.path = options.out_path;
        settings.width = options.width;
        settings.height = options.height;
        settings.fps_fraction = fps_fraction(options.fps_text);
        settings.sample_rate = kMixRate;
        if (!encoder_start(encoder, settings, std::move(part), error)) throw RenderFailure{error};
    }

    VirtualConfig config = base_config(options);
    config.stop_at = to;
    std::vector<uint8_t> record(kRawRecordBytes);
    FramePipeline pipeline;
    const bool converting = !options.frames_dir.empty() || video;
    if (converting) {
        PipelineSettings settings;
        settings.native_size = options.native_size;
        settings.width = options.width;
        settings.height = options.height;
        settings.frames_dir = options.frames_dir;
        settings.encoder = video ? &encoder : nullptr;
        settings.workers = worker_count();
        pipeline_start(pipeline, settings);
    }
    if (pictures || progress.enabled) {
        config.on_frame = [&](uint64_t t, const VgaState& vga) {
            check_interrupt();
            if (t < from || t >= to) return;
            if (raw_file) {
                raw_record(t, vga, record.data());
                if (std::fwrite(record.data(), 1, record.size(), raw_file.get()) != record.size())
                    throw RenderFailure{"cannot write " + options.raw_path + ": " + std::strerror(errno)};
            }
            if (converting && !pipeline_submit(pipeline, t, vga, error)) throw RenderFailure{error};
            ++progress.frames;
            progress_update(progress, t);
        };
    }
    if (console_file) {
        config.on_console = [&](const char* bytes, size_t n) {
            if (std::fwrite(bytes, 1, n, console_file.get()) != n)
                throw RenderFailure{"cannot write " + options.console_path + ": " + std::strerror(errno)};
        };
    }
    uint64_t sample_index = 0;
    if (wav_file && !sound_from_survey) {
        config.on_audio = [&](const int16_t* samples, size_t n) {
            check_interrupt();
            const uint64_t a = std::max(sample_index, sound_from), b = std::min<uint64_t>(sample_index + n, sound_to);
            if (a < b) sound.insert(sound.end(), samples + 2 * (a - sample_index), samples + 2 * (b - sample_index));
            sample_index += n;
        };
    }

    const VirtualResult result = run_virtual(config);
    if (!result.stopped && from >= result.end_time)
        throw RenderFailure{"the part is empty: the show ends at " + seconds_text(result.end_time) + " s"};
    const uint64_t reached = std::min(result.end_time, to);
    if (raw_file) {
        // The state the show leaves behind, when the part runs to the end.
        if (!result.stopped && result.end_time < to) {
            raw_record(result.end_time, machine().vga, record.data());
            std::fwrite(record.data(), 1, record.size(), raw_file.get());
        }
        if (std::fflush(raw_file.get()) != 0 || std::ferror(raw_file.get()))
            throw RenderFailure{"cannot write " + options.raw_path + ": " + std::strerror(errno)};
    }
    if (console_file && std::fflush(console_file.get()) != 0)
        throw RenderFailure{"cannot write " + options.console_path + ": " + std::strerror(errno)};
    if (converting && !pipeline_finish(pipeline, error)) throw RenderFailure{error};
    if (video && !encoder_finish(encoder, error)) throw RenderFailure{error};
    if (wav_file) {
        if (!write_wav(wav_file.get(), sound, kMixRate))
            throw RenderFailure{"cannot write " + options.wav_path + ": " + std::strerror(errno)};
    }
    progress_finish(progress, reached);
    return result.exit_status;
}

}  // namespace

uint64_t scene_end(const Timeline& timeline, int scene) {
    for (int next = scene + 1; next < kSceneCount; ++next) {
        if (timeline.scene_seen[next]) return timeline.scene_start[next];
    }
    return timeline.end_time;
}

bool resolve_time(const TimePoint& point, const Timeline& timeline, uint64_t& ns, std::string& error) {
    switch (point.kind) {
        case TimePoint::Kind::Unset:
        case TimePoint::Kind::Seconds:
            ns = point.ns;
            return true;
        case TimePoint::Kind::SceneStart:
        case TimePoint::Kind::SceneEnd:
            if (!known(point, timeline)) {
                error = std::string("the scene ") + kSceneNames[point.scene] +
                        (timeline.finished ? " did not run" : " did not start before --to");
                return false;
            }
            ns = point.kind == TimePoint::Kind::SceneStart ? timeline.scene_start[point.scene]
                                                           : scene_end(timeline, point.scene);
            return true;
    }
    return false;
}

uint64_t frames_before(uint64_t t, double fps) {
    uint64_t j = static_cast<uint64_t>(std::floor(static_cast<long double>(t) * static_cast<long double>(fps) / 1e9L));
    while (j > 0 && frame_time(j - 1, fps) >= t) --j;
    while (frame_time(j, fps) < t) ++j;
    return j;
}

int run_render(const RenderOptions& options) {
    Progress progress;
    progress.enabled = !options.quiet && isatty(2) == 1;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return render(options, progress);
    } catch (const RenderFailure& failure) {
        progress_clear(progress);
        std::fprintf(stderr, "intro-render: %s\n", failure.message.c_str());
        return 1;
    } catch (const Interrupted&) {
        progress_clear(progress);
        std::fprintf(stderr, "intro-render: interrupted\n");
        return 128 + interrupt_signal;
    }
}
