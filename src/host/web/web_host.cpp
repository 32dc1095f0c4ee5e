// The web host: the show in a browser page. Where the SDL host sleeps, the show yields to the
// page (Asyncify); sound is mixed in machine time as in the virtual host and handed to the
// page, which plays it on the audio clock and shows each frame when its sound is heard.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "font/font.h"
#include "host/command_line.h"
#include "host/machine_time.h"
#include "host/pacing.h"
#include "host/reduced_flashing.h"
#include "host/show_run.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "main/intro.h"
#include "music/music.h"

namespace {

constexpr const char* kDataFolder = "/data";
constexpr size_t kSnapshots = 64;            // frames kept ahead of the canvas: 0.9 s of lead and output latency
constexpr int64_t kMinYieldNs = 16'000'000;  // the show yields when at least this far ahead
constexpr double kSeekSliceMs = 30.0;        // while seeking, the page gets a turn this often
constexpr size_t kSoundChunk = 1024;         // sample frames handed to the page at most at once

struct Snapshot {
    uint64_t time = 0;
    VgaState vga;
    bool reduced = false;  // the reduced-flashing picture below is what the canvas shows
    RgbImage picture;
};

struct Run {
    bool sound = false;
    int64_t lead_ns = 0;   // how far the show runs ahead of the sound being played
    Pacer pacer;           // machine time t plays on the page's clock at origin + lead + t
    bool seeking = false;  // replaying (unpaced, silent) up to the seek's target, or surveying
    double seek_turn_ms = 0;
    uint32_t seek_syncs = 0;
    uint64_t now = 0;  // machine time of the last sync
    // Frames: sampled at the grid's instants (show.grid), kept until the page shows them.
    std::vector<Snapshot> ring = std::vector<Snapshot>(kSnapshots);
    uint64_t captured = 0;         // snapshots written, in order
    SoundClock mixer;              // delivered as the virtual host delivers it
    std::vector<int16_t> pending;  // mixed, not yet handed to the page
    uint64_t pending_start = 0;    // sample index of pending[0]
    uint64_t samples_scheduled = 0;
    bool ended = false;
    uint64_t end_time = 0;
    bool stop = false;  // the page asked this run to end
};

// What the canvas shows.
struct Shown {
    Snapshot frame;
    bool valid = false;
    bool cursor = false;
    uint64_t count = 0;  // frames put on the canvas
    RgbImage native;
    std::vector<uint8_t> rgba;
};

Run run;
Shown shown;
HostRun show_run;        // the grid, the presses and the replay, as every host keeps them
uint64_t replay_to = 0;  // where the next run's replay ends (web_replay)
std::vector<KeyPress> replay_keys;
Survey survey;

// The page's clock in ns: the audio clock as heard, or the performance clock without sound.
int64_t page_clock_ns() {
    return static_cast<int64_t>(EM_ASM_DOUBLE({ return Module.introClockNs(); }));
}

void hand_over_sound() {
    if (run.pending.empty()) return;
    const size_t frames = run.pending.size() / 2;
    if (!run.seeking) {
        const double at_ns = static_cast<double>(run.pacer.origin_ns + run.lead_ns) +
                             static_cast<double>(run.pending_start) * 1e9 / kMixRate;
        EM_ASM({ Module.introSound($0, $1, $2, $3); }, run.pending.data(), frames, at_ns,
               static_cast<double>(run.pending_start));
        run.samples_scheduled = run.pending_start + frames;
    }
    run.pending_start += frames;
    run.pending.clear();
}

void deliver_sound(uint64_t at) {
    deliver_sound_until(run.mixer, at, kSoundChunk, [](const int16_t* samples, size_t frames) {
        run.pending.insert(run.pending.end(), samples, samples + 2 * frames);
        if (run.pending.size() >= 2 * kSoundChunk) hand_over_sound();
    });
}

void capture_frames(uint64_t at) {
    const VgaState& vga = machine().vga;
    // A replay keeps no frame until the sync that ends it: there the grid passes the instant
    // the seek went to, which is the first frame the page shows.
    const bool keep = !run.seeking || at >= show_run.replay_until;
    sync_grid(show_run, at, vga, [&](uint64_t time) {
        if (!keep) return;
        Snapshot& s = run.ring[run.captured % kSnapshots];
        s.time = time;
        s.vga = vga;
        const RgbImage* picture = reduced_flashing_picture();
        s.reduced = picture != nullptr;
        if (picture != nullptr) s.picture = *picture;
        ++run.captured;
    });
}

// A turn for the page, with every sample mixed so far scheduled: whenever the page looks, the
// sound it has is exactly the sound before the show's machine time.
void page_turn(double ms) {
    hand_over_sound();
    emscripten_sleep(static_cast<unsigned>(ms));
    // The stop: the run unwinds to the page's event loop and never comes back. Nothing on its
    // way is released; the page drops this whole module instance with it.
    if (run.stop) emscripten_unwind_to_js_event_loop();
}

void end_seek(uint64_t at) {
    run.seeking = false;
    machine().trace = nullptr;
    run.pending.clear();
    run.pending_start = run.mixer.samples_done;
    run.samples_scheduled = run.mixer.samples_done;
    run.pacer = Pacer{page_clock_ns() - static_cast<int64_t>(at), static_cast<int64_t>(at)};
    EM_ASM({ Module.introSeekDone($0); }, static_cast<double>(at));
}

void pace(uint64_t at) {
    for (;;) {
        if (!pace_needs_clock(run.pacer, at, kMinYieldNs)) return;
        const int64_t ahead = pace_ahead_ns(run.pacer, at, page_clock_ns());
        if (ahead < kMinYieldNs) return;
        page_turn(static_cast<double>(ahead) / 1e6);
    }
}

// The canvas takes RGBA bytes; WebAssembly is little-endian, so R is the low byte of a word.
void to_rgba(const RgbImage& image, std::vector<uint8_t>& out) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    out.resize(4 * pixels);
    const uint8_t* src = image.rgb.data();
    uint8_t* dst = out.data();
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
        const uint32_t word = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16 | 0xFF000000u;
        std::memcpy(dst, &word, 4);
    }
}

// Puts `vga` at machine time `time` on the canvas buffer, or the reduced-flashing picture made
// for it; false when nothing changed.
bool show(const VgaState& vga, uint64_t time, const RgbImage* picture) {
    if (picture != nullptr) {
        const bool same = shown.valid && shown.frame.reduced && shown.native.width == picture->width &&
                          shown.native.rgb == picture->rgb;
        shown.frame.time = time;
        if (same) return false;
        shown.frame.reduced = true;
        shown.valid = true;
        shown.native = *picture;
        to_rgba(shown.native, shown.rgba);
        ++shown.count;
        return true;
    }
    const bool cursor = vga_mode_byte(vga) != 0x13 && cursor_phase_on(time);
    const bool same = shown.valid && !shown.frame.reduced && cursor == shown.cursor &&
                      std::memcmp(&vga, &shown.frame.vga, sizeof vga) == 0;
    shown.frame.time = time;
    if (same) return false;
    shown.frame.reduced = false;
    shown.frame.vga = vga;
    shown.valid = true;
    shown.cursor = cursor;
    render_native(vga, shown.native, cursor);
    to_rgba(shown.native, shown.rgba);
    ++shown.count;
    return true;
}

}  // namespace

void host_sync(uint64_t at) {
    run.now = at;
    capture_frames(at);
    const RunPhase phase = sync_presses(show_run, at);
    if (run_mixes_sound(show_run)) deliver_sound(at);
    if (phase == RunPhase::Replaying) {
        // The page's clock is a call out of WebAssembly: looked at once in many syncs.
        if ((++run.seek_syncs & 0xFFF) == 0 && emscripten_get_now() >= run.seek_turn_ms) {
            page_turn(0);
            run.seek_turn_ms = emscripten_get_now() + kSeekSliceMs;
        }
        return;
    }
    if (phase == RunPhase::ReplayEnded) end_seek(at);
    pace(at);
}

bool host_audio_open() { return run.sound; }

void host_console(const char* bytes, size_t count) {
    // A replay does not say again what the console said (or, past it, would have).
    if (show_run.replaying) return;
    const std::string text = cp437_to_utf8(bytes, count);
    EM_ASM({ Module.introConsole(UTF8ToString($0, $1)); }, text.data(), text.size());
}

extern "C" {

// The survey of the scene starts and the length, in the first module instance (the page
// calls it asynchronously: it yields as a seek does). 0 when it went through.
// `sound`: whether the runs will find a sound card, which moves the scenes.
EMSCRIPTEN_KEEPALIVE int web_survey(int sound) {
    run = Run{};
    run.sound = sound != 0;
    run.seeking = true;
    survey = survey_show(show_run, kDataFolder);
    run.seeking = false;
    return survey.done ? 0 : 1;
}

// The survey for a fresh instance, from the first one's: the length, then each scene's start.
EMSCRIPTEN_KEEPALIVE void web_set_survey(int scene, double start_ns) {
    if (scene < 0) {
        survey.length = static_cast<uint64_t>(start_ns);
        survey.done = true;
    } else if (scene < kSceneCount) {
        survey.scene_start[scene] = static_cast<uint64_t>(start_ns);
        survey.scene_seen[scene] = true;
    }
}
EMSCRIPTEN_KEEPALIVE double web_length() { return static_cast<double>(survey.length); }
EMSCRIPTEN_KEEPALIVE double web_scene_start(int scene) {
    return scene >= 0 && scene < kSceneCount && survey.scene_seen[scene]
               ? static_cast<double>(survey.scene_start[scene])
               : -1;
}
EMSCRIPTEN_KEEPALIVE const char* web_scene_name(int scene) {
    return scene >= 0 && scene < kSceneCount ? kSceneNames[scene] : "";
}
// Where a seek to t lands: the grid's instant at or before t, or with `after`, at or after it
// (a scene's start: its first frame).
EMSCRIPTEN_KEEPALIVE double web_grid_instant(double t, int after) {
    const uint64_t ns = static_cast<uint64_t>(std::max(0.0, t));
    return static_cast<double>(after != 0 ? grid_at_or_after(ns) : grid_at_or_before(ns));
}
EMSCRIPTEN_KEEPALIVE int web_scene_at(double t) { return scene_at(survey, static_cast<uint64_t>(t)); }
EMSCRIPTEN_KEEPALIVE double web_scene_step(double t, int step) {
    return static_cast<double>(scene_step_target(survey, static_cast<uint64_t>(t), step));
}

// "12.5", "1:30" or a scene name as machine time, or -1 (web_when_reason says why).
std::string when_reason;
EMSCRIPTEN_KEEPALIVE double web_when(const char* text) {
    uint64_t ns = 0;
    if (!parse_when(survey, text, ns, when_reason)) return -1;
    return static_cast<double>(ns);
}
EMSCRIPTEN_KEEPALIVE const char* web_when_reason() { return when_reason.c_str(); }

// Where the next run (web_present_start, web_run) replays to, and the presses it replays.
EMSCRIPTEN_KEEPALIVE void web_replay(double target_ns) { replay_to = static_cast<uint64_t>(target_ns); }
EMSCRIPTEN_KEEPALIVE void web_replay_key(double time_ns, int code) {
    replay_keys.push_back(KeyPress{static_cast<uint64_t>(time_ns), static_cast<uint16_t>(code)});
}

// The rate the show's sound is mixed at, and the data files by number ("" past the last),
// so that the page names them as the show does.
EMSCRIPTEN_KEEPALIVE int web_mix_rate() { return kMixRate; }
EMSCRIPTEN_KEEPALIVE const char* web_data_file(int i) {
    return i >= 0 && i < static_cast<int>(std::size(kDataFiles)) ? kDataFiles[i] : "";
}

// Runs the show once, from the start that web_present_start made; returns its exit status.
// The page calls it asynchronously: it yields whenever the show is ahead of the clock. A run
// is not ended from inside: the page drops the module instance and makes a new one.
EMSCRIPTEN_KEEPALIVE int web_run(int sound, double lead_ns) {
    run = Run{};
    run.sound = sound != 0;
    run.lead_ns = static_cast<int64_t>(lead_ns);
    run.seeking = show_run.replaying;
    shown.frame.time = 0;
    Machine& m = machine();
    run.pacer = Pacer{page_clock_ns(), 0};
    const int status = run_to_end().exit_status;
    run.now = m.now;
    capture_frames(m.now);
    deliver_sound(m.now);
    if (run.seeking) end_seek(m.now);
    hand_over_sound();
    // The final screen, as the show leaves it.
    Snapshot& last = run.ring[run.captured % kSnapshots];
    last.time = m.now;
    last.vga = m.vga;
    last.reduced = false;
    ++run.captured;
    run.ended = true;
    run.end_time = m.now;
    return status;
}

// Ends the run at its next turn (web_run's promise then never settles); the page makes a new
// module instance for the next run.
EMSCRIPTEN_KEEPALIVE void web_stop() { run.stop = true; }

EMSCRIPTEN_KEEPALIVE void web_key(int code) { press_key(show_run, static_cast<uint16_t>(code)); }

// Shows the latest frame whose time has been heard (heard_ns: machine time now playing), or
// nothing new while seeking (the canvas keeps what it showed). 1 when the canvas buffer changed.
EMSCRIPTEN_KEEPALIVE int web_present(double heard_ns) {
    if (run.seeking) return 0;
    const Snapshot* best = nullptr;
    const uint64_t first = run.captured > kSnapshots ? run.captured - kSnapshots : 0;
    for (uint64_t i = first; i < run.captured; ++i) {
        const Snapshot& s = run.ring[i % kSnapshots];
        if (static_cast<double>(s.time) <= heard_ns && (best == nullptr || s.time > best->time)) best = &s;
    }
    if (best == nullptr || (shown.valid && best->time < shown.frame.time)) return 0;
    return show(best->vga, best->time, best->reduced ? &best->picture : nullptr) ? 1 : 0;
}

// The reduced-flashing mode, switched before a run or while it plays (switched on, the limiter
// starts afresh at the next frame).
EMSCRIPTEN_KEEPALIVE void web_set_reduced_flashing(int on) { set_reduced_flashing(on != 0); }
EMSCRIPTEN_KEEPALIVE int web_reduced_flashing() { return reduced_flashing_on() ? 1 : 0; }

// The start of the run: the DOS screen the show starts from, put on the canvas buffer.
EMSCRIPTEN_KEEPALIVE int web_present_start() {
    begin_run(show_run, kDataFolder, replay_to, presses_before(replay_keys, replay_to));
    return show(machine().vga, 0, nullptr) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int web_frame_width() { return shown.native.width; }
EMSCRIPTEN_KEEPALIVE int web_frame_height() { return shown.native.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_pixels() { return shown.rgba.data(); }
EMSCRIPTEN_KEEPALIVE double web_frame_time() { return static_cast<double>(shown.frame.time); }
EMSCRIPTEN_KEEPALIVE double web_frames_shown() { return static_cast<double>(shown.count); }
EMSCRIPTEN_KEEPALIVE double web_machine_time() { return static_cast<double>(run.now); }
EMSCRIPTEN_KEEPALIVE double web_samples_scheduled() { return static_cast<double>(run.samples_scheduled); }
EMSCRIPTEN_KEEPALIVE double web_origin_ns() { return static_cast<double>(run.pacer.origin_ns + run.lead_ns); }
EMSCRIPTEN_KEEPALIVE int web_seeking() { return run.seeking ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int web_ended() { return run.ended ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double web_end_time() { return static_cast<double>(run.end_time); }
// The run's presses (replayed ones first) at their machine times, for the tests and for a seek.
EMSCRIPTEN_KEEPALIVE int web_key_count() { return static_cast<int>(show_run.presses.size()); }
EMSCRIPTEN_KEEPALIVE double web_key_time(int i) {
    return i >= 0 && static_cast<size_t>(i) < show_run.presses.size() ? static_cast<double>(show_run.presses[i].time)
                                                                      : -1;
}
EMSCRIPTEN_KEEPALIVE int web_key_code(int i) {
    return i >= 0 && static_cast<size_t>(i) < show_run.presses.size() ? show_run.presses[i].code : 0;
}

}  // extern "C"
