// intro-render's runs of the show: a survey when scene times or the whole sound are needed
// first, then the render with every output attached.
#include "render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "display/display.h"
#include "encoder.h"
#include "files/folders.h"
#include "files/one_line.h"
#include "files/system.h"
#include "files/whole_file.h"
#include "flash_report.h"
#include "host/program_name.h"
#include "host/reduced_flashing.h"
#include "host/virtual/virtual_host.h"
#include "memory.h"
#include "music/music.h"
#include "output/output.h"
#include "outputs.h"
#include "pipeline.h"
#include "progress.h"
#include "video.h"

namespace {

constexpr uint16_t kKeyPress = 0x3920;  // the space bar: scan code 0x39, character ' '

struct RenderFailure {
    std::string message;
    int status = 1;  // 2: the command line asks for what cannot be
};
struct Interrupted {};

void check_interrupt() {
    if (stop_signal() != 0) throw Interrupted{};
}

std::string seconds_text(uint64_t ns) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%09llu", static_cast<unsigned long long>(ns / 1'000'000'000),
                  static_cast<unsigned long long>(ns % 1'000'000'000));
    return buffer;
}

// Sound samples with a time below t; "never" stays never.
uint64_t samples_before(uint64_t t) { return t == kNever ? kNever : sound_samples_before(t); }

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

// The part's frames lie on the grid of --fps (the show's own at the default): the last
// instant at or before t, and the first at or after it.
uint64_t frame_at_or_before(uint64_t t, double fps) { return frame_time(frames_before(t + 1, fps) - 1, fps); }
uint64_t frame_at_or_after(uint64_t t, double fps) { return frame_time(frames_before(t, fps), fps); }

// Where a point of the command line puts an edge of the part, ns its machine time: a time
// stands for the frame shown then, the last at or before it, so that --from T starts on the
// picture a display shows at T and --to T ends just before it (parts cut at one T join with
// every frame once); a scene's start or end for the first frame of what begins there.
uint64_t part_edge(const TimePoint& p, uint64_t ns, double fps) {
    switch (p.kind) {
        case TimePoint::Kind::Unset: return ns;
        case TimePoint::Kind::Seconds: return frame_at_or_before(ns, fps);
        case TimePoint::Kind::SceneStart:
        case TimePoint::Kind::SceneEnd: return frame_at_or_after(ns, fps);
    }
    return ns;
}

bool uses_scene(const TimePoint& p) {
    return p.kind == TimePoint::Kind::SceneStart || p.kind == TimePoint::Kind::SceneEnd;
}

// Whether the survey has seen what a point needs: a scene's start, or the start of a
// scene after it for its end.
bool known(const TimePoint& p, const Survey& survey) {
    if (p.kind == TimePoint::Kind::SceneStart) return survey.scene_seen[p.scene];
    if (p.kind != TimePoint::Kind::SceneEnd) return true;
    if (!survey.scene_seen[p.scene]) return false;
    if (survey.done) return true;
    for (int next = p.scene + 1; next < kSceneCount; ++next) {
        if (survey.scene_seen[next]) return true;
    }
    return false;
}

// Runs the show without pictures: the scene starts, the end, and (when asked) the sound
// from time 0, up to stop_at; or, when whole is false, only until the scene times the
// part names are known.
Survey survey_scenes(const RenderOptions& options, uint64_t stop_at, bool whole, std::vector<int16_t>* sound) {
    VirtualConfig config = base_config(options);
    Survey survey;
    config.trace = [&](const TraceEvent& e) {
        if (!survey_trace(survey, e)) return;
        check_interrupt();
        if (!whole && known(options.from, survey) && known(options.to, survey)) throw RunStop{};
    };
    if (sound != nullptr) {
        config.on_audio = [&](const int16_t* samples, size_t n) {
            check_interrupt();
            sound->insert(sound->end(), samples, samples + 2 * n);
        };
    }
    config.stop_at = stop_at;
    const VirtualResult result = run_virtual(config);
    survey.length = result.end_time;
    survey.done = !result.stopped;
    return survey;
}

void print_scenes(const Survey& survey) {
    std::printf("%-3s %-18s %14s %14s %14s\n", "#", "scene", "start s", "end s", "length s");
    for (int i = 0; i < kSceneCount; ++i) {
        if (!survey.scene_seen[i]) {
            std::printf("%-3d %-18s %14s\n", i, kSceneNames[i], "(did not run)");
            continue;
        }
        const uint64_t start = survey.scene_start[i], end = scene_end(survey, i);
        std::printf("%-3d %-18s %14s %14s %14s\n", i, kSceneNames[i], seconds_text(start).c_str(),
                    seconds_text(end).c_str(), seconds_text(end - start).c_str());
    }
    std::printf("%-3s %-18s %14s %14s\n", "", "end of the show", "", seconds_text(survey.length).c_str());
    std::printf("music %s\n", survey.music_played ? seconds_text(survey.music_play).c_str() : "(did not play)");
}

// The scenes a run saw start, in the order they started.
SceneStarts scene_starts(const Survey& seen) {
    SceneStarts starts;
    for (int i = 0; i < kSceneCount; ++i) {
        if (seen.scene_seen[i]) starts.emplace_back(seen.scene_start[i], i);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The folders a run makes for its frames are removed again (when empty) unless it succeeds.
void make_frames_dir(const std::string& dir, MadeFolders& made) {
    std::string error;
    if (!make_folders(dir, made.paths, error)) throw RenderFailure{error};
}

// Every output of a run. Each regular file is written under a temporary name and all are
// renamed into place together once the last of them is complete; until then a failure or a
// stop leaves the targets as they were. The one named "-", if any, is the standard output,
// written straight into as a stream.
struct RunOutputs {
    WholeFile console, raw, wav, video, flash_report;
    std::string console_text;                     // written out in large pieces
    std::vector<std::string>* pending = nullptr;  // what a failure now leaves unwritten, for the message
    Progress* bar_on_stdout = nullptr;            // the bar, when standard output is its terminal too
};

WholeFile open_output(const std::string& path, RunOutputs& outputs) {
    WholeFile file;
    std::string error;
    const bool opened = path == "-" ? whole_file_open_standard_output(file, error) : whole_file_open(file, path, error);
    if (!opened) throw RenderFailure{error};
    if (!file.temp.empty()) outputs.pending->push_back(path);
    return file;
}

void write_output(RunOutputs& outputs, WholeFile& file, const void* data, size_t size) {
    // The bar's line is taken away first, so that the text written starts a line of its own.
    if (outputs.bar_on_stdout != nullptr && file.temp.empty() && file.target == "/dev/stdout")
        progress_clear(*outputs.bar_on_stdout);
    std::string error;
    if (!whole_file_write(file, data, size, error)) throw RenderFailure{error};
}

void flush_console(RunOutputs& outputs) {
    write_output(outputs, outputs.console, outputs.console_text.data(), outputs.console_text.size());
    outputs.console_text.clear();
}

void commit(WholeFile& file) {
    std::string error;
    if (file.path.empty()) return;
    if (!whole_file_commit(file, error)) throw RenderFailure{error};
}

std::string join_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

void print_to_stdout(const std::function<void()>& print) {
    print();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int why = errno;
        check_interrupt();
        throw RenderFailure{std::string("cannot write the standard output: ") + std::strerror(why)};
    }
}

// One render's state, from the outputs opened before the show runs to their commit.
struct Render {
    Render(const RenderOptions& o, Progress& p, std::vector<std::string>& names)
        : options(o), progress(p), pending(names) {}
    const RenderOptions& options;
    Progress& progress;
    std::vector<std::string>& pending;
    bool console_file = false, raw_file = false, wav_file = false, video = false, converting = false;
    bool flash_check = false;  // --flash-report
    bool pictures = false;     // a frame output: raw records, PNG frames, the video or the flash check
    RunOutputs outputs;
    MadeFolders made_folders;
    Survey scenes;               // the survey of the scene times, when one was needed
    std::vector<int16_t> sound;  // the part's, or the whole show's while the survey hands it over
    bool sound_from_survey = false;
    bool surveyed = false;
    // The part: from its first frame to the frame after its last (or kNever), in machine time;
    // end: where it is known to stop. Its frames, records, sound, console text and flash check
    // all lie in [from, to). asked_from: the later of from and the time asked for.
    uint64_t from = 0, to = kNever, end = kNever, asked_from = 0;
    uint64_t sound_from = 0, sound_to = 0;  // in samples
    Video encoder;
    std::vector<uint8_t> record = std::vector<uint8_t>(kRawRecordBytes);
    FramePipeline pipeline;
    int workers = 0;  // of the frames, as many as fit in the memory allowed
    FlashCheck check;
    Survey seen;      // the scene starts the check's run passes
    RgbImage native;  // the show's own picture at a grid instant, for the check
};

// Every output is opened before the show runs, so a bad path fails at once.
void open_outputs(Render& r) {
    const RenderOptions& options = r.options;
    std::string error;
    if (!check_outputs(options, error)) throw RenderFailure{error, 2};
    if (!options.frames_dir.empty()) {
        const uint64_t picture =
            options.native_size ? uint64_t{kLargestPictureBytes} : uint64_t(options.width) * options.height * 3;
        r.workers = frame_workers(picture, memory_room(), error);
        if (r.workers == 0) throw RenderFailure{error};
    }
    r.video = !options.out_path.empty();
    if (r.video && !ffmpeg_available()) throw RenderFailure{ffmpeg_missing()};

    r.outputs.pending = &r.pending;
    const std::string* const streamed[] = {&options.console_path, &options.raw_path, &options.wav_path,
                                           &options.flash_report_path};
    for (const std::string* path : streamed) {
        if (*path == "-" && r.progress.enabled && is_terminal(1)) r.outputs.bar_on_stdout = &r.progress;
    }
    r.console_file = !options.console_path.empty();
    r.raw_file = !options.raw_path.empty();
    r.wav_file = !options.wav_path.empty();
    r.flash_check = !options.flash_report_path.empty();
    if (r.console_file) r.outputs.console = open_output(options.console_path, r.outputs);
    if (r.flash_check) r.outputs.flash_report = open_output(options.flash_report_path, r.outputs);
    if (r.raw_file) r.outputs.raw = open_output(options.raw_path, r.outputs);
    if (r.wav_file) r.outputs.wav = open_output(options.wav_path, r.outputs);
    if (r.video) {
        // ffmpeg writes the temporary file by its name.
        r.outputs.video = open_output(options.out_path, r.outputs);
        if (!whole_file_close(r.outputs.video, error)) throw RenderFailure{error};
    }
    if (!options.frames_dir.empty()) {
        make_frames_dir(options.frames_dir, r.made_folders);
        r.pending.push_back("the frames in " + options.frames_dir);
    }
    r.converting = !options.frames_dir.empty();
    r.pictures = r.raw_file || r.converting || r.video || r.flash_check;
}

// The survey, when one is needed, and the part in machine time: scene names need the scene
// times, the video needs its whole sound before the frames go out, and the progress bar wants
// to know where the end is.
void find_part(Render& r) {
    const RenderOptions& options = r.options;
    const bool numeric_to = options.to.kind == TimePoint::Kind::Seconds;
    const bool need_end = r.video || r.progress.enabled;
    const bool need_survey = uses_scene(options.from) || uses_scene(options.to) || (need_end && !numeric_to);
    r.sound_from_survey = r.video;
    r.surveyed = need_survey || r.video;
    if (r.surveyed) {
        // A part that ends at a scene is surveyed until that scene's end is known; one that ends
        // at a time, up to that time; one without an end, to the end when the end is needed.
        const bool early = uses_scene(options.to) || (options.to.kind == TimePoint::Kind::Unset && !need_end);
        r.scenes = survey_scenes(options, numeric_to ? options.to.ns : kNever, !early,
                                 r.sound_from_survey ? &r.sound : nullptr);
    }
    // A scene the part cannot reach is a bad command line, as an empty part is.
    std::string error;
    uint64_t from = 0, to = kNever;
    if (options.from.kind != TimePoint::Kind::Unset && !resolve_time(options.from, r.scenes, from, error))
        throw RenderFailure{error, 2};
    if (options.to.kind != TimePoint::Kind::Unset && !resolve_time(options.to, r.scenes, to, error))
        throw RenderFailure{error, 2};
    if (from >= to)
        throw RenderFailure{
            "the part is empty: --from " + seconds_text(from) + " is not before --to " + seconds_text(to), 2};
    r.from = part_edge(options.from, from, options.fps);
    r.to = part_edge(options.to, to, options.fps);
    r.asked_from = std::max(from, r.from);
    if (r.surveyed && r.scenes.done && r.asked_from >= r.scenes.length)
        throw RenderFailure{"the part is empty: the show ends at " + seconds_text(r.scenes.length) + " s", 2};
    if (r.from >= r.to)
        throw RenderFailure{"the part holds no frame: --from " + seconds_text(from) + " starts at the frame of " +
                                seconds_text(r.from) + " s, and --to " + seconds_text(to) + " ends before it (at " +
                                options.fps_text + " fps)",
                            2};

    r.sound_from = samples_before(r.from);
    r.sound_to = samples_before(r.to);
    r.end = r.surveyed && r.scenes.done ? std::min(r.to, r.scenes.length) : r.to;
}

// The encoders, given the part's sound from the survey; the WAV keeps its copy.
void start_video(Render& r) {
    const RenderOptions& options = r.options;
    const uint64_t first_frame = frames_before(r.from, options.fps);
    std::vector<int16_t> part;
    const uint64_t available = r.sound.size() / 2;
    const uint64_t a = std::min(r.sound_from, available), b = std::min(r.sound_to, available);
    part.assign(r.sound.begin() + static_cast<std::ptrdiff_t>(2 * a),
                r.sound.begin() + static_cast<std::ptrdiff_t>(2 * b));
    if (r.wav_file) {
        r.sound = part;
    } else {
        r.sound.clear();
        r.sound.shrink_to_fit();
    }
    VideoSettings settings;
    settings.path = r.outputs.video.temp;
    settings.shown_path = options.out_path;
    settings.width = options.width;
    settings.height = options.height;
    settings.fps_fraction = fps_fraction(options.fps_text);
    settings.sample_rate = kMixRate;
    settings.quality = options.quality;
    settings.chunk_frames = options.chunk_frames;
    if (r.end != kNever) settings.total_frames = frames_before(r.end, options.fps) - first_frame;
    // The bar counts the frames the encoders have taken, which lag the show.
    settings.on_wait = [&r, first_frame](uint64_t handed) {
        check_interrupt();
        r.progress.frames = handed;
        r.progress.seconds_left = video_seconds_left(r.encoder);
        progress_update(r.progress, frame_time(first_frame + handed, r.options.fps));
    };
    std::string error;
    if (!video_start(r.encoder, settings, std::move(part), error)) throw RenderFailure{error};
}

// The show's run with every output attached; its result.
VirtualResult play(Render& r) {
    const RenderOptions& options = r.options;
    VirtualConfig config = base_config(options);
    config.stop_at = r.to;
    if (r.converting) {
        PipelineSettings settings;
        settings.native_size = options.native_size;
        settings.width = options.width;
        settings.height = options.height;
        settings.frames_dir = options.frames_dir;
        settings.workers = r.workers;
        pipeline_start(r.pipeline, settings);
    }
    // With the mode on, the limiter runs on the show's frame grid from the start of this run;
    // the frames present what it made at the last grid instant.
    const bool reduced = options.reduce_flashing;
    if (r.flash_check) {
        config.on_grid = [&r, reduced](uint64_t t, const VgaState& vga) {
            if (t < r.from || t >= r.to) return;
            render_native(vga, r.native, cursor_phase_on(t));
            const RgbImage* shown = reduced ? reduced_flashing_picture() : &r.native;
            // With the limiter, how far its pictures are from the show's own.
            flash_check_frame(r.check, t, *shown, reduced ? &r.native : nullptr);
        };
        config.trace = [&r](const TraceEvent& e) { survey_trace(r.seen, e); };
    }
    if (r.pictures || r.progress.enabled) {
        config.on_frame = [&r, reduced](uint64_t t, const VgaState& vga) {
            check_interrupt();
            if (t < r.from || t >= r.to) return;
            std::string error;
            if (r.raw_file) {
                raw_record(t, vga, r.record.data());
                write_output(r.outputs, r.outputs.raw, r.record.data(), r.record.size());
            }
            const RgbImage* presented = reduced ? reduced_flashing_picture() : nullptr;
            if (r.converting && !pipeline_submit(r.pipeline, t, vga, presented, error)) throw RenderFailure{error};
            if (r.video) {
                const bool ok = presented != nullptr ? video_submit_picture(r.encoder, *presented, error)
                                                     : video_submit(r.encoder, vga, cursor_phase_on(t), error);
                if (!ok) throw RenderFailure{error};
                return;
            }
            ++r.progress.frames;
            progress_update(r.progress, t);
        };
    }
    if (r.console_file) {
        // What the show wrote before the part is on its first frame's text screen already.
        config.on_console = [&r](const char* bytes, size_t n) {
            if (machine().now < r.from) return;
            r.outputs.console_text.append(bytes, n);
            if (r.outputs.console_text.size() >= 65536) flush_console(r.outputs);
        };
    }
    uint64_t sample_index = 0;
    if (r.wav_file && !r.sound_from_survey) {
        config.on_audio = [&r, &sample_index](const int16_t* samples, size_t n) {
            check_interrupt();
            const uint64_t a = std::max(sample_index, r.sound_from),
                           b = std::min<uint64_t>(sample_index + n, r.sound_to);
            if (a < b)
                r.sound.insert(r.sound.end(), samples + 2 * (a - sample_index), samples + 2 * (b - sample_index));
            sample_index += n;
        };
    }
    // The limiter's pictures from the part's start on depend only on the frames just before it.
    if (reduced) config.limiter_from = reduced_flashing_feed_from(r.from);
    set_reduced_flashing(reduced);
    struct ModeOff {
        ~ModeOff() { set_reduced_flashing(false); }
    } mode_off;
    return run_virtual(config);
}

// The outputs completed after the run, then all of them into place together.
void finish_outputs(Render& r, const VirtualResult& result, bool& flash_passed) {
    std::string error;
    // The state the show leaves behind, when the part runs to the end.
    if (r.raw_file && !result.stopped && result.end_time < r.to) {
        raw_record(result.end_time, machine().vga, r.record.data());
        write_output(r.outputs, r.outputs.raw, r.record.data(), r.record.size());
    }
    if (r.console_file) flush_console(r.outputs);
    if (r.converting && !pipeline_finish(r.pipeline, error)) throw RenderFailure{error};
    if (r.video && !video_finish(r.encoder, error)) throw RenderFailure{error};
    if (r.wav_file) {
        const std::vector<uint8_t> bytes = wav_bytes(r.sound, kMixRate);
        if (bytes.empty()) throw RenderFailure{"cannot write " + r.options.wav_path + ": the sound is over 4 GB"};
        write_output(r.outputs, r.outputs.wav, bytes.data(), bytes.size());
    }
    flash_passed = true;
    if (r.flash_check) {
        const std::string report =
            flash_report_text(r.check, scene_starts(r.seen), r.options.reduce_flashing, flash_passed);
        write_output(r.outputs, r.outputs.flash_report, report.data(), report.size());
    }

    // Everything is complete: into place with all of it.
    check_interrupt();
    for (WholeFile* file : {&r.outputs.raw, &r.outputs.console, &r.outputs.wav, &r.outputs.flash_report}) {
        if (!file->path.empty() && !whole_file_close(*file, error)) throw RenderFailure{error};
    }
    // The frames first: of all the renames theirs are the likeliest to fail, and a failed swap
    // leaves the old frames and every other target as they were.
    if (r.converting && !pipeline_commit_frames(r.pipeline, error)) throw RenderFailure{error};
    r.made_folders.keep = true;
    std::vector<std::string>& pending = r.pending;
    pending.erase(std::remove(pending.begin(), pending.end(), "the frames in " + r.options.frames_dir), pending.end());
    for (WholeFile* file :
         {&r.outputs.video, &r.outputs.raw, &r.outputs.console, &r.outputs.wav, &r.outputs.flash_report}) {
        commit(*file);
        pending.erase(std::remove(pending.begin(), pending.end(), file->path), pending.end());
    }
    pending.clear();
}

int render(const RenderOptions& options, Progress& progress, std::vector<std::string>& pending) {
    if (!is_folder(options.data_folder))
        throw RenderFailure{"the data folder " + options.data_folder + " is missing or not a folder"};

    if (options.list_scenes) {
        const Survey whole = survey_scenes(options, kNever, true, nullptr);
        print_to_stdout([&] { print_scenes(whole); });
        return 0;
    }

    Render r(options, progress, pending);
    open_outputs(r);
    find_part(r);
    progress_start(
        progress, r.from, r.end == kNever ? r.from : r.end,
        r.pictures && r.end != kNever ? frames_before(r.end, options.fps) - frames_before(r.from, options.fps) : 0);
    if (r.video) start_video(r);
    const VirtualResult result = play(r);
    if (!result.stopped && r.asked_from >= result.end_time)
        throw RenderFailure{"the part is empty: the show ends at " + seconds_text(result.end_time) + " s", 2};
    bool flash_passed = true;
    finish_outputs(r, result, flash_passed);
    progress_finish(progress, std::min(result.end_time, r.to));
    if (!flash_passed) return 3;
    return result.exit_status;
}

}  // namespace

bool resolve_time(const TimePoint& point, const Survey& survey, uint64_t& ns, std::string& error) {
    switch (point.kind) {
        case TimePoint::Kind::Unset:
        case TimePoint::Kind::Seconds: ns = point.ns; return true;
        case TimePoint::Kind::SceneStart:
        case TimePoint::Kind::SceneEnd:
            if (!known(point, survey)) {
                error = std::string("the scene ") + kSceneNames[point.scene] +
                        (survey.done ? " did not run" : " did not start before --to");
                return false;
            }
            ns = point.kind == TimePoint::Kind::SceneStart ? survey.scene_start[point.scene]
                                                           : scene_end(survey, point.scene);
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
    progress.enabled = !options.quiet && is_terminal(2);
    fit_malloc_to_address_space();
    catch_stop_signals();
    // The message is made while the outputs are still there; it is printed once they are gone.
    std::string message;
    std::vector<std::string> pending;
    int status = 0;
    try {
        return render(options, progress, pending);
    } catch (const RenderFailure& failure) {
        message = failure.message;
        status = failure.status;
    } catch (const Interrupted&) {
    } catch (const std::bad_alloc&) {
        // Every output and temporary file is gone with the stack by now.
        message = "out of memory";
        status = 1;
    }
    // A call that a stop signal cut short fails with its own reason; the stop is what happened.
    if (stop_signal() != 0) {
        message = "interrupted";
        status = 128 + stop_signal();
    }
    if (!pending.empty()) message += "; not written: " + join_names(pending);
    progress_clear(progress);
    std::fprintf(stderr, "%s: %s\n", program_name(), one_line(message).c_str());
    stop_handled();  // everything is cleaned up: a closing console may end the process now
    return status;
}
