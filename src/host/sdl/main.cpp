// main() of `intro`: the window, its events and presentation, the audio device; the show on its own thread.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "files/system.h"
#include "files/whole_file.h"
#include "host/data_folder.h"
#include "host/pacing.h"
#include "host/program_name.h"
#include "host/reduced_flashing.h"
#include "host/sdl/options.h"
#include "host/sdl/presenter.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/window_system.h"
#include "host/show_run.h"
#include "machine/machine.h"
#include "music/music.h"

namespace {

// A stop signal ends the show with 128 + its number.
void on_signal(int signal_number) { request_stop(128 + signal_number); }

// A stop that something blocking holds up (the X server, the sound server) still ends the
// process this long after it was asked for.
constexpr int kStopGraceMs = 700;

// A 4:3 window that fits the desktop: the largest multiple of 200 lines within 85% of it.
void initial_window_size(int& width, int& height) {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int room_w = usable.w * 85 / 100, room_h = usable.h * 85 / 100;
    height = 0;
    for (int h = 400; h <= room_h && h * 4 / 3 <= room_w; h += 200) height = h;
    if (height == 0) {
        const CanvasArea area = canvas_area(room_w, room_h);
        height = area.height > 0 ? area.height : 480;
    }
    width = height * 4 / 3;
}

// SDL falls back to drivers that draw nowhere when no display answers.
bool has_real_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// The audio thread's view of the tune: the device plays it on the machine clock, as heard.
struct AudioOutput {
    SDL_AudioDeviceID device = 0;
    int64_t latency_ns = 0;  // from a frame handed over to it being heard: the device's buffer
    bool counting = false;
    unsigned run = 0;  // the run whose tune the clock counts
    AudioClock clock;
    std::vector<int16_t> skipped;
    // The viewer's volume over the show's own: 0..100, and muted.
    std::atomic<int> volume{100};
    std::atomic<bool> muted{false};
};

// The viewer's volume on what goes to the device (the show's samples stay as mixed).
void apply_volume(const AudioOutput& a, int16_t* out, int64_t count) {
    const int volume = a.muted.load(std::memory_order_relaxed) ? 0 : a.volume.load(std::memory_order_relaxed);
    if (volume >= 100) return;
    for (int64_t i = 0; i < 2 * count; ++i) out[i] = static_cast<int16_t>(out[i] * volume / 100);
}

void audio_callback(void* user, Uint8* stream, int length) {
    AudioOutput& a = *static_cast<AudioOutput*>(user);
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int64_t count = length / static_cast<int>(2 * sizeof(int16_t));
    // A survey, a replay or a pause: silence, the tune left where it stands.
    if (sound_is_held()) {
        std::memset(out, 0, static_cast<size_t>(length));
        return;
    }
    // A play call that lands during this mix is counted from the next callback on: at most one
    // buffer off, which the slack absorbs or the next fix mends.
    const bool playing = music_is_playing();
    const uint64_t play_time = music_play_time_ns();
    if (!playing) {
        a.counting = false;
        music_mix(out, static_cast<size_t>(count));
        return;
    }
    const unsigned run = current_run();
    if (!a.counting || a.clock.play_time_ns != play_time || a.run != run)
        a.clock = AudioClock{play_time, tune_resume_frames_now()};
    a.counting = true;
    a.run = run;
    const AudioFix fix = audio_fix(a.clock, paced_machine_now_ns() + a.latency_ns, count);
    if (fix.skip > 0) {
        a.skipped.resize(static_cast<size_t>(fix.skip) * 2);
        music_mix(a.skipped.data(), static_cast<size_t>(fix.skip));
        a.clock.frames += fix.skip;
    }
    std::memset(out, 0, static_cast<size_t>(fix.silence) * 2 * sizeof(int16_t));
    music_mix(out + 2 * fix.silence, static_cast<size_t>(count - fix.silence));
    a.clock.frames += count - fix.silence;
    apply_volume(a, out, count);
}

// Runs `open` with standard error on /dev/null: sound libraries (ALSA's above all) print their
// own lines there when no device answers, and we say it in one line of ours instead.
template <typename Open>
bool quietly(Open open) {
    std::fflush(stderr);
    const int saved = silence_stderr();
    const bool opened = open();
    restore_stderr(saved);
    return opened;
}

// Opens the audio device, or says in one line why the show plays silent.
bool open_audio(AudioOutput& a) {
    std::string why;
    const bool opened = quietly([&] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = audio_callback;
        want.userdata = &a;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts our 22,222 Hz to whatever the device plays.
        a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (a.device == 0) {
            why = SDL_GetError();
            return false;
        }
        a.latency_ns = int64_t(have.samples) * 1'000'000'000 / have.freq;
        return true;
    });
    if (!opened) {
        std::fprintf(stderr, "%s: no sound device (%s); the show plays without sound\n", program_name(),
                     why.empty() ? "none found" : why.c_str());
        return false;
    }
    SDL_PauseAudioDevice(a.device, 0);
    return true;
}

bool is_modifier(SDL_Scancode code) {
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_CAPSLOCK ||
           code == SDL_SCANCODE_NUMLOCKCLEAR || code == SDL_SCANCODE_SCROLLLOCK || code == SDL_SCANCODE_MODE;
}

constexpr uint64_t kStepNs = 5'000'000'000;  // ← and →
constexpr int kVolumeStep = 10;              // + and −

void seek_to(uint64_t target) {
    const Survey* survey = player_survey();
    if (survey == nullptr) return;
    request_seek(std::min(target, survey->length > 0 ? survey->length - 1 : 0));
}

void change_volume(AudioOutput& audio, int step) {
    audio.volume.store(std::clamp(audio.volume.load() + step, 0, 100));
    audio.muted.store(false);
}

using SteadyClock = std::chrono::steady_clock;
constexpr auto kNoticeFor = std::chrono::milliseconds(2500);

// A line at the bottom of the picture for a moment.
struct Notice {
    std::string text;
    SteadyClock::time_point until;
};
Notice notice;

void say(const std::string& text) { notice = Notice{text, SteadyClock::now() + kNoticeFor}; }

std::string volume_text(const AudioOutput& audio) {
    return audio.muted.load() ? "Muted" : "Volume " + std::to_string(audio.volume.load()) + "%";
}

// "2:05.3"
std::string clock_text(uint64_t ns) {
    const uint64_t tenths = ns / 100'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

// The help overlay: where the show stands, and the keys.
std::vector<std::string> help_lines(const AudioOutput& audio) {
    std::vector<std::string> lines = {std::string("VELK studio intro ") + INTRO_VERSION};
    const uint64_t now = player_position();
    if (const Survey* survey = player_survey()) {
        const int scene = scene_at(*survey, now);
        lines.push_back(clock_text(now) + " / " + clock_text(survey->length) + (paused() ? "  paused" : ""));
        lines.push_back(scene < 0 ? std::string("start-up console")
                                  : "scene " + std::to_string(scene + 1) + " of " + std::to_string(kSceneCount) + ": " +
                                        kSceneNames[scene]);
    }
    lines.push_back(volume_text(audio));
    lines.push_back("");
    for (const char* line :
         {"Space      pause / play", "\x1B \x1A        5 s back / on", "PgUp PgDn  scene before / after",
          "Home       from the start", "+ -        volume", "M          mute", "H, Esc     hide this",
          "F11        full screen", "F12        screenshot", "other keys go to the show"})
        lines.push_back(line);
    return lines;
}

// The player's keys; false for a key that is not one of them.
bool handle_player_key(Presenter& p, AudioOutput& audio, const SDL_Keysym& key, bool repeat) {
    const SDL_Keycode sym = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (sym == SDLK_SPACE) {
        if (!repeat) set_paused(!paused());
    } else if (sym == SDLK_LEFT) {
        const uint64_t base = seek_base();
        seek_to(base > kStepNs ? base - kStepNs : 0);
    } else if (sym == SDLK_RIGHT) {
        seek_to(seek_base() + kStepNs);
    } else if (sym == SDLK_PAGEUP || sym == SDLK_PAGEDOWN) {
        if (const Survey* survey = player_survey())
            seek_to(scene_step_target(*survey, seek_base(), sym == SDLK_PAGEUP ? -1 : 1));
    } else if (sym == SDLK_HOME) {
        if (!repeat) seek_to(0);
    } else if (sym == SDLK_PLUS || sym == SDLK_KP_PLUS || (sym == SDLK_EQUALS && shift)) {
        change_volume(audio, kVolumeStep);
        say(volume_text(audio));
    } else if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS) {
        change_volume(audio, -kVolumeStep);
        say(volume_text(audio));
    } else if (sym == SDLK_m) {
        if (!repeat) audio.muted.store(!audio.muted.load());
        say(volume_text(audio));
    } else if (sym == SDLK_r && (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) {
        if (!repeat) {
            p.reduce_flashing = !p.reduce_flashing;
            set_reduced_flashing(p.reduce_flashing);
            const std::string text = std::string("Reduced flashing ") + (p.reduce_flashing ? "on" : "off");
            say(text);
            std::fprintf(stderr, "%s: %s\n", program_name(), text.c_str());
        }
    } else if (sym == SDLK_h) {
        if (!repeat) p.overlay = !p.overlay;
    } else if (sym == SDLK_ESCAPE && p.overlay) {
        p.overlay = false;
    } else {
        return false;
    }
    p.dirty = true;
    return true;
}

void handle_key(Presenter& p, AudioOutput& audio, const SDL_KeyboardEvent& key) {
    const bool full = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN) != 0;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT))) {
        if (!key.repeat) SDL_SetWindowFullscreen(p.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (handle_player_key(p, audio, key.keysym, key.repeat != 0)) {
    } else if (sym == SDLK_ESCAPE && full) {
        SDL_SetWindowFullscreen(p.window, 0);
    } else if (sym == SDLK_F12) {
        if (!key.repeat) {
            const std::string name = save_screenshot(p);
            say(name.empty() ? "No screenshot saved" : "Saved " + name);
        }
    } else if (!is_modifier(key.keysym.scancode)) {
        // Like the BIOS: scan code in the high byte, the character (if any) in the low one.
        const uint16_t ascii = sym > 0 && sym < 128 ? static_cast<uint16_t>(sym) : 0;
        press_show_key(static_cast<uint16_t>((key.keysym.scancode & 0xFF) << 8 | ascii));
    }
}

void handle_event(Presenter& p, AudioOutput& audio, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: request_stop(0); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_stop(0);
            p.dirty = true;
            break;
        case SDL_KEYDOWN: handle_key(p, audio, event.key); break;
        default: break;
    }
}

// Events and presentation until the show ends or a stop is requested.
void run_window(Presenter& p, AudioOutput& audio, const std::atomic<bool>& show_done) {
    SDL_DisplayMode mode{};
    const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const int64_t period_us = 1'000'000 / refresh;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    while (!show_done.load() && !stop_requested()) {
        SDL_Event event;
        // Rounded up: a wait rounded down to 0 ms would poll the events in a loop until the deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (wait > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0) handle_event(p, audio, event);
        while (SDL_PollEvent(&event) != 0) handle_event(p, audio, event);
        if (Clock::now() < deadline) continue;
        if (!notice.text.empty() && Clock::now() >= notice.until) notice.text.clear();
        p.notice = notice.text;
        p.overlay_lines = p.overlay ? help_lines(audio) : std::vector<std::string>{};
        const auto before = Clock::now();
        const bool presented = present(p);
        const auto after = Clock::now();
        // A present that blocked waited for the refresh itself; otherwise pace by the clock.
        const bool blocked =
            p.waits_for_refresh && presented && (after - before) > std::chrono::microseconds(period_us / 3);
        deadline = blocked ? after : std::max(deadline + std::chrono::microseconds(period_us), after);
    }
}

// Opens the window and its presenter; nullptr, or why there is no window.
const char* open_window(Presenter& p, const IntroOptions& options) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    if (!has_real_display()) return "SDL found no display, only its offscreen driver";
    int width = 0, height = 0;
    initial_window_size(width, height);
    if (options.window_width > 0) {
        width = options.window_width;
        height = options.window_height;
    }
    // Hidden until the presenter is chosen: trying a GL renderer makes SDL recreate the window,
    // which would otherwise flash on the desktop and come back as a new window.
    p.window = SDL_CreateWindow("VELK studio intro " INTRO_VERSION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (p.window == nullptr || !open_presenter(p)) return SDL_GetError();
    // After the presenter: its GL probe may recreate the window without the flag.
    if (options.fullscreen) SDL_SetWindowFullscreen(p.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowWindow(p.window);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    set_program_name(argc > 0 ? argv[0] : nullptr, "intro");
    prepare_window_system();  // first: it may give the program its console
    open_missing_std_descriptors();
    IntroOptions options;
    if (const int status = read_command_line(argc, argv, options); status >= 0) return status;
    catch_stop_signals(on_signal);
    start_stop_watchdog(kStopGraceMs);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    Presenter p;
    if (const char* why = open_window(p, options); why != nullptr) {
        std::fprintf(stderr,
                     "%s: cannot open a window (no display?): %s; to render the show without a display use %s\n",
                     program_name(), why, renderer_name().c_str());
        if (p.window != nullptr) SDL_DestroyWindow(p.window);
        SDL_Quit();
        return 1;
    }
    AudioOutput audio;
    audio.volume = options.volume;
    set_audio_available(options.sound && open_audio(audio));
    p.integer_scale = options.integer_scale;
    p.reduce_flashing = options.reduce_flashing;
    set_reduced_flashing(p.reduce_flashing);
    keep_reduced_pictures(true);

    // Once the window is open, so that a run without a display says only that.
    const std::string data_folder = find_data_folder(options.data_folder, program_name());
    start_run(data_folder);
    present(p);

    std::atomic<bool> show_done{false};
    ShowResult result;
    std::thread show([&] {
        result = run_player(data_folder, options.from, options.loop);
        show_done = true;
    });
    run_window(p, audio, show_done);
    show.join();

    if (audio.device != 0) SDL_CloseAudioDevice(audio.device);
    close_presenter(p);
    SDL_DestroyWindow(p.window);
    SDL_Quit();
    finish_console(200);
    return stop_requested() ? stop_exit_status() : result.exit_status;
}
