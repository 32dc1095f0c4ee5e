// The web host: the show in a browser page. Where the SDL host sleeps, the show yields to the
// page (Asyncify); sound is mixed in machine time as in the virtual host and handed to the
// page, which plays it on the audio clock and shows each frame when its sound is heard.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "font/font.h"
#include "host/command_line.h"
#include "host/machine_time.h"
#include "host/pacing.h"
#include "host/player/player.h"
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
HostRun show_run;  // the grid, the presses and the replay, as every host keeps them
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
    sync_grid(show_run, at, vga, [&](uint64_t time) {
        // While seeking only the seek's own instant is kept: its frame is the first shown.
        if (run.seeking && time != show_run.replay_until) return;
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
    // Where the replay ended: the first operation at or after the instant it went to (whose
    // frame is kept), or the show's end when it came first.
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
    const uint64_t frames = show_run.grid.next;
    capture_frames(at);
    const RunPhase phase = sync_presses(show_run, at);
    if (run_mixes_sound(show_run)) deliver_sound(at);
    if (phase == RunPhase::Replaying) {
        // The page's clock is a call out of WebAssembly: looked at once in many syncs, or at each
        // frame while the reduced-flashing limiter makes every frame cost milliseconds.
        const bool look = (++run.seek_syncs & 0xFFF) == 0 || (reduced_flashing_on() && show_run.grid.next != frames);
        if (look && emscripten_get_now() >= run.seek_turn_ms) {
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

namespace {

// The player: in the page's first module instance, which surveys the show and then runs none;
// each run has an instance of its own (below).
Player player;

// What a key or a control leaves to the page.
enum PageEffect : int {
    kNone = 0,
    kToShow = 1,  // with the show's key code above the low byte
    kFullScreen = 2,
    kLeaveFullScreen = 3,
    kBrowser = 7,  // the browser's own (a shortcut, F11, F12, Tab): the page leaves it alone
};

int page_effect(PlayerEffect effect) {
    switch (effect) {
        case PlayerEffect::None: return kNone;
        case PlayerEffect::ToShow: return kToShow;
        case PlayerEffect::FullScreen: return kFullScreen;
        case PlayerEffect::LeaveFullScreen: return kLeaveFullScreen;
        case PlayerEffect::FocusNext:
        case PlayerEffect::Quit:
        case PlayerEffect::Screenshot: return kBrowser;
    }
    return kNone;
}

// A key as the player knows it, from the browser's names: by what it types (e.key), so that
// k is the key that types k on any layout.
Key key_of(const std::string& key, int& digit) {
    if (key.size() == 1) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
        if (c >= '0' && c <= '9') {
            digit = c - '0';
            return Key::Digit;
        }
        switch (c) {
            case ' ': return Key::Space;
            case 'k': return Key::K;
            case 'j': return Key::J;
            case 'l': return Key::L;
            case '+': return Key::Plus;
            case '-': return Key::Minus;
            case 'm': return Key::M;
            case 'f': return Key::F;
            case ',': return Key::Comma;
            case '.': return Key::Period;
            case 'q': return Key::Q;
            case 's': return Key::S;
            case 'h': return Key::H;
            case '?': return Key::Question;
            case 'r': return Key::R;
            default: return Key::Other;
        }
    }
    static const std::pair<const char*, Key> kNamed[] = {
        {"ArrowLeft", Key::Left},
        {"ArrowRight", Key::Right},
        {"ArrowUp", Key::Up},
        {"ArrowDown", Key::Down},
        {"F4", Key::F4},
        {"F11", Key::F11},
        {"F12", Key::F12},
        {"Enter", Key::Enter},
        {"Escape", Key::Escape},
        {"Home", Key::Home},
        {"End", Key::End},
        {"PageUp", Key::PageUp},
        {"PageDown", Key::PageDown},
        {"Tab", Key::Tab},
    };
    for (const auto& [name, k] : kNamed) {
        if (key == name) return k;
    }
    return Key::Other;
}

// The key as the show's keyboard buffer holds it, as the window passes it: the key's USB usage
// code in the high byte (SDL's scancode), its character below 128, if it has one, in the low.
uint16_t show_code(const std::string& code, const std::string& key) {
    static const std::pair<const char*, int> kUsage[] = {
        {"Enter", 40},     {"Escape", 41},      {"Backspace", 42},   {"Tab", 43},          {"Space", 44},
        {"Minus", 45},     {"Equal", 46},       {"BracketLeft", 47}, {"BracketRight", 48}, {"Backslash", 49},
        {"Semicolon", 51}, {"Quote", 52},       {"Backquote", 53},   {"Comma", 54},        {"Period", 55},
        {"Slash", 56},     {"F1", 58},          {"F2", 59},          {"F3", 60},           {"F4", 61},
        {"F5", 62},        {"F6", 63},          {"F7", 64},          {"F8", 65},           {"F9", 66},
        {"F10", 67},       {"Insert", 73},      {"Home", 74},        {"PageUp", 75},       {"Delete", 76},
        {"End", 77},       {"PageDown", 78},    {"ArrowRight", 79},  {"ArrowLeft", 80},    {"ArrowDown", 81},
        {"ArrowUp", 82},   {"NumpadEnter", 88},
    };
    int usage = 0;
    for (const auto& [name, u] : kUsage) {
        if (code == name) usage = u;
    }
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z')
        usage = 4 + code[3] - 'A';
    if (code.size() == 6 && code.compare(0, 5, "Digit") == 0 && code[5] >= '0' && code[5] <= '9')
        usage = code[5] == '0' ? 39 : 29 + code[5] - '0';
    int ascii = 0;
    if (code == "Enter" || code == "NumpadEnter") ascii = 13;
    if (code == "Escape") ascii = 27;
    if (code == "Backspace") ascii = 8;
    if (code == "Tab") ascii = 9;
    if (ascii == 0 && key.size() == 1 && static_cast<unsigned char>(key[0]) < 128)
        ascii = std::tolower(static_cast<unsigned char>(key[0]));
    return static_cast<uint16_t>((usage & 0xFF) << 8 | ascii);
}

// The page's view of the player, read as doubles from the module's memory.
enum PlayerField : int {
    kPosition,
    kLength,
    kPaused,
    kEnded,
    kVolume,
    kMuted,
    kReduced,
    kHelp,
    kSeekNow,      // the instant a run is to replay to now (-1: none)
    kSeeking,      // a seek asked for or replaying
    kScene,        // at the position, -1 before the first
    kSceneStarts,  // each scene's start, or -1 for one that does not run
    kPlayerFields = kSceneStarts + kSceneCount
};
double player_fields[kPlayerFields];

std::string texts[5];  // what web_text hands out, kept until it is asked again

// The scene playing at t as the page names it: "flame title", "start-up" before the first.
std::string page_scene_at(uint64_t t) {
    const int scene = scene_at(player.survey, t);
    std::string name = scene < 0 ? "start-up" : kSceneNames[scene];
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

// The page's own controls.
enum PageControl : int {
    kPauseButton,  // pause / go on
    kSeekTo,       // value: machine time
    kSceneMark,    // value: the scene's number
    kVolumeTo,     // value: 0..100
    kMuteButton,
    kReducedSwitch,
    kHelpButton,
    kPictureClick,
    kPictureDoubleClick,
    kPlayAgain,  // the same part again, from ?at=
};

// What web_text hands out.
enum PageText : int { kTextPosition, kTextScene, kTextReason, kTextDataFile, kTextClock, kTextSlider, kTextHover };

// A run's state, read as doubles from the module's memory: the canvas buffer, the clocks, the
// run's presses (replayed ones first) at their machine times for the next run's replay.
enum RunField : int {
    kFrameWidth,
    kFrameHeight,
    kFramePixels,  // the RGBA bytes' address
    kFrameTime,
    kFramesShown,
    kMachineTime,
    kSamplesScheduled,
    kOrigin,
    kRunSeeking,
    kRunEnded,
    kEndTime,
    kKeyCount,
    kKeys,  // the address of key_log: time, code pairs
    kReducedOn,
    kSoundRate,
    kRunFields
};
double run_fields[kRunFields];
std::vector<double> key_log;

}  // namespace

extern "C" {

// The survey of the scene starts and the length, in the first module instance (the page calls
// it asynchronously: it yields as a seek does). 0 when it went through. The runs always find a
// sound card, heard or not, so that the scenes fall where they fall in the window.
EMSCRIPTEN_KEEPALIVE int web_survey() {
    run = Run{};
    run.sound = true;
    run.seeking = true;
    survey = survey_show(show_run, kDataFolder);
    run.seeking = false;
    return survey.done ? 0 : 1;
}

// The player, once surveyed: where it starts (?at=: seconds, m:ss or a scene; "" the start), the
// reduced-flashing mode, the volume and mute the page kept. 0, or 1 when `at` is bad (web_text
// kTextReason says why; the player then starts from the start).
EMSCRIPTEN_KEEPALIVE int web_begin(const char* at, int reduce, int volume, int muted) {
    PlayerSettings settings;
    settings.from = at;
    settings.reduce_flashing = reduce != 0;
    settings.volume = volume;
    settings.muted = muted != 0;
    settings.step_by_seek = true;
    player_setup(player, settings);
    std::string error;
    if (player_begin(player, survey, error)) return 0;
    std::string reason;
    uint64_t ns = 0;
    parse_when(survey, at, ns, reason);
    texts[3] = reason;
    settings.from.clear();
    player_setup(player, settings);
    player_begin(player, survey, error);
    return 1;
}

// A key from the browser (KeyboardEvent's code and key, modifiers as kShift | kCtrl | kAlt |
// kGui): its effect, and for kToShow the show's key code times 256 on top.
EMSCRIPTEN_KEEPALIVE int web_key(const char* code, const char* key, int mods, int repeat, int fullscreen,
                                 double now_ms) {
    const std::string c = code, k = key;
    KeyInput input;
    input.key = key_of(k, input.digit);
    input.mods = static_cast<uint8_t>(mods);
    input.repeat = repeat != 0;
    input.fullscreen = fullscreen != 0;
    // The browser keeps its shortcuts, its fullscreen and its tools.
    if (input.key == Key::F11 || input.key == Key::F12) return kBrowser;
    if (k == "Shift" || k == "Control" || k == "Alt" || k == "AltGraph" || k == "Meta" || k == "CapsLock" ||
        k == "NumLock" || k == "ScrollLock" || k == "OS")
        return kBrowser;
    const int effect = page_effect(player_key(player, input, kPage, static_cast<int64_t>(now_ms)));
    if (effect == kToShow && (mods & (kCtrl | kAlt | kGui)) != 0) return kBrowser;
    return effect == kToShow ? kToShow | show_code(c, k) << 8 : effect;
}

EMSCRIPTEN_KEEPALIVE int web_act(int control, double value, double now_ms) {
    const int64_t now = static_cast<int64_t>(now_ms);
    KeyInput input;
    switch (control) {
        case kPauseButton: player_set_paused(player, !player.paused, now); break;
        case kSeekTo: player_seek(player, value > 0 ? static_cast<uint64_t>(value) : 0, now); break;
        case kSceneMark: player_seek_scene(player, static_cast<int>(value), now); break;
        case kVolumeTo: player_set_volume(player, static_cast<int>(value), now); break;
        case kMuteButton: player_set_muted(player, !player.muted, now); break;
        case kReducedSwitch: player_set_reduced_flashing(player, !player.reduce_flashing, now); break;
        case kHelpButton: player.help = !player.help; break;
        case kPictureClick:
        case kPictureDoubleClick:
            input.key = control == kPictureClick ? Key::Click : Key::DoubleClick;
            return page_effect(player_key(player, input, kPage, now));
        case kPlayAgain: player_seek(player, player.start, now); break;
        default: break;
    }
    return kNone;
}

// Once a display frame: the machine time heard now, whether a run is on its way (an instance
// being made, or replaying: a seek then waits, so that a burst costs that replay and one more).
// The player's fields, with kSeekNow the instant of the run the page is to start now.
EMSCRIPTEN_KEEPALIVE const double* web_player(double heard_ns, int busy) {
    player_at(player, heard_ns > 0 ? static_cast<uint64_t>(heard_ns) : 0);
    uint64_t instant = 0;
    const bool take = busy == 0 && player_take_seek(player, instant);
    const Player& p = player;
    player_fields[kPosition] = static_cast<double>(player_base(p));
    player_fields[kLength] = static_cast<double>(p.survey.length);
    player_fields[kPaused] = p.paused;
    player_fields[kEnded] = p.ended;
    player_fields[kVolume] = p.volume;
    player_fields[kMuted] = p.muted;
    player_fields[kReduced] = p.reduce_flashing;
    player_fields[kHelp] = p.help;
    player_fields[kSeekNow] = take ? static_cast<double>(instant) : -1;
    player_fields[kSeeking] = p.seek_pending || p.replaying;
    player_fields[kScene] = scene_at(p.survey, player_base(p));
    for (int i = 0; i < kSceneCount; ++i) {
        player_fields[kSceneStarts + i] = p.survey.scene_seen[i] ? static_cast<double>(p.survey.scene_start[i]) : -1;
    }
    return player_fields;
}

// The run the page started last has replayed to its instant, or played to the show's end.
EMSCRIPTEN_KEEPALIVE void web_settled() { player_settled(player); }
EMSCRIPTEN_KEEPALIVE void web_ended(double now_ms) { player_ended(player, static_cast<int64_t>(now_ms)); }

// Texts: the position ("1:23.4 / 2:22.3"), a scene's name by number, why web_begin refused its
// `at`, a data file's name by number ("" past the last), the clock text of a machine time, and
// for a machine time the timeline's value as a screen reader says it ("1:11 of 2:22, flame
// title") and the time and scene under the pointer ("1:11.3 flame title").
EMSCRIPTEN_KEEPALIVE const char* web_text(int what, double arg) {
    const int i = static_cast<int>(arg);
    const uint64_t t = arg > 0 ? static_cast<uint64_t>(arg) : 0;
    switch (what) {
        case kTextPosition: texts[0] = position_text(player); return texts[0].c_str();
        case kTextScene: return i >= 0 && i < kSceneCount ? kSceneNames[i] : "";
        case kTextReason: return texts[3].c_str();
        case kTextDataFile: return i >= 0 && i < static_cast<int>(std::size(kDataFiles)) ? kDataFiles[i] : "";
        case kTextClock: texts[1] = clock_text(t); return texts[1].c_str();
        case kTextSlider:
            texts[4] = minutes_text(t) + " of " + minutes_text(player.survey.length) + ", " + page_scene_at(t);
            return texts[4].c_str();
        case kTextHover: texts[4] = clock_text(t) + " " + page_scene_at(t); return texts[4].c_str();
        default: return "";
    }
}

// The grid's instant at or before t, or with `after`, at or after it (in any instance).
EMSCRIPTEN_KEEPALIVE double web_grid_instant(double t, int after) {
    const uint64_t ns = static_cast<uint64_t>(std::max(0.0, t));
    return static_cast<double>(after != 0 ? grid_at_or_after(ns) : grid_at_or_before(ns));
}

// A run's instance: the start of the run replaying to `target_ns` with the presses before it
// (pairs of machine time and key code), the DOS screen it starts from on the canvas buffer.
// 1 when the canvas buffer changed.
EMSCRIPTEN_KEEPALIVE int web_run_start(double target_ns, const double* keys, int count) {
    const uint64_t target = target_ns > 0 ? static_cast<uint64_t>(target_ns) : 0;
    std::vector<KeyPress> presses;
    for (int i = 0; i < count; ++i)
        presses.push_back(KeyPress{static_cast<uint64_t>(keys[2 * i]), static_cast<uint16_t>(keys[2 * i + 1])});
    begin_run(show_run, kDataFolder, target, presses_before(presses, target));
    return show(machine().vga, 0, nullptr) ? 1 : 0;
}

// Runs the show once, from the start that web_run_start made; returns its exit status. The page
// calls it asynchronously: it yields whenever the show is ahead of the clock. A run is not ended
// from inside: the page drops the module instance and makes a new one.
EMSCRIPTEN_KEEPALIVE int web_run(double lead_ns) {
    run = Run{};
    run.sound = true;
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

// A key for the show, at its next operation.
EMSCRIPTEN_KEEPALIVE void web_press(int code) { press_key(show_run, static_cast<uint16_t>(code)); }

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

EMSCRIPTEN_KEEPALIVE const double* web_run_state() {
    key_log.clear();
    for (const KeyPress& p : show_run.presses) {
        key_log.push_back(static_cast<double>(p.time));
        key_log.push_back(p.code);
    }
    run_fields[kFrameWidth] = shown.native.width;
    run_fields[kFrameHeight] = shown.native.height;
    run_fields[kFramePixels] = static_cast<double>(reinterpret_cast<uintptr_t>(shown.rgba.data()));
    run_fields[kFrameTime] = static_cast<double>(shown.frame.time);
    run_fields[kFramesShown] = static_cast<double>(shown.count);
    run_fields[kMachineTime] = static_cast<double>(run.now);
    run_fields[kSamplesScheduled] = static_cast<double>(run.samples_scheduled);
    run_fields[kOrigin] = static_cast<double>(run.pacer.origin_ns + run.lead_ns);
    run_fields[kRunSeeking] = run.seeking;
    run_fields[kRunEnded] = run.ended;
    run_fields[kEndTime] = static_cast<double>(run.end_time);
    run_fields[kKeyCount] = static_cast<double>(show_run.presses.size());
    run_fields[kKeys] = static_cast<double>(reinterpret_cast<uintptr_t>(key_log.data()));
    run_fields[kReducedOn] = reduced_flashing_on();
    run_fields[kSoundRate] = kMixRate;
    return run_fields;
}

}  // extern "C"
