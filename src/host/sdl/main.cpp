// main() of `intro`: the window, its events, the player and the presentation, the audio device;
// the show on its own thread.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "files/one_line.h"
#include "files/system.h"
#include "host/data_folder.h"
#include "host/pacing.h"
#include "host/player/player.h"
#include "host/program_name.h"
#include "host/reduced_flashing.h"
#include "host/sdl/options.h"
#include "host/sdl/presenter.h"
#include "host/sdl/remembered.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/show_link.h"
#include "host/sdl/window_system.h"
#include "host/show_run.h"
#include "machine/machine.h"
#include "music/music.h"

namespace {

// A stop signal ends the show with 128 + its number.
void on_signal(int signal_number) { request_stop(128 + signal_number); }

// A stop that something blocking holds up (the X server, the sound server closing a device)
// still ends the process this long after it was asked for: within half a second of q or the
// close button, whatever they do.
constexpr int kStopGraceMs = 450;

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
    const ShowLink* link = nullptr;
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
    const ShowLink& link = *a.link;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int64_t count = length / static_cast<int>(2 * sizeof(int16_t));
    // A survey, a replay or a pause: silence, the tune left where it stands.
    if (link.sound_held.load(std::memory_order_relaxed)) {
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
    const unsigned run = link.runs.load();
    if (!a.counting || a.clock.play_time_ns != play_time || a.run != run)
        a.clock = AudioClock{play_time, link.tune_resume_frames.load()};
    a.counting = true;
    a.run = run;
    const AudioFix fix = audio_fix(a.clock, paced_machine_now_ns(link) + a.latency_ns, count);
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

// Opens the audio device, or says in one line that the show plays unheard.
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
        std::fprintf(stderr, "%s: no sound device (%s); the show plays without being heard\n", program_name(),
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

// The key as the player knows it: by what it types on the keyboard's layout.
Key player_key_of(const SDL_Keysym& key, int& digit) {
    const SDL_Keycode sym = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (sym >= SDLK_0 && sym <= SDLK_9) {
        digit = sym - SDLK_0;
        return Key::Digit;
    }
    switch (sym) {
        case SDLK_SPACE: return Key::Space;
        case SDLK_k: return Key::K;
        case SDLK_j: return Key::J;
        case SDLK_l: return Key::L;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_EQUALS: return shift ? Key::Plus : Key::Other;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_m: return Key::M;
        case SDLK_f: return Key::F;
        case SDLK_F4: return Key::F4;
        case SDLK_F11: return Key::F11;
        case SDLK_F12: return Key::F12;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_q: return Key::Q;
        case SDLK_s: return Key::S;
        case SDLK_h: return Key::H;
        case SDLK_QUESTION: return Key::Question;
        case SDLK_SLASH: return shift ? Key::Question : Key::Other;
        case SDLK_r: return Key::R;
        case SDLK_TAB: return Key::Tab;
        default: return Key::Other;
    }
}

uint8_t mods_of(Uint16 mod) {
    uint8_t mods = 0;
    if (mod & KMOD_SHIFT) mods |= kShift;
    if (mod & KMOD_CTRL) mods |= kCtrl;
    if (mod & KMOD_ALT) mods |= kAlt;
    if (mod & KMOD_GUI) mods |= kGui;
    return mods;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Everything the window's process holds, owned by main: the show thread and the audio thread
// are each given what they use of it.
struct Intro {
    IntroOptions options;
    Presenter presenter;
    AudioOutput audio;
    ShowLink link;
    ShowSide show;
    Player player;
    uint32_t seek_number = 0;  // of the seek posted last (1..0x7FFF)
    uint32_t ended_seen = 0;
    Remembered remembered;   // the volume and mute from the last time
    int integer_factor = 0;  // the rows a screen row takes, as last told
};

bool in_full_screen(const Intro& in) { return (SDL_GetWindowFlags(in.presenter.window) & SDL_WINDOW_FULLSCREEN) != 0; }

void toggle_full_screen(Intro& in) {
    SDL_SetWindowFullscreen(in.presenter.window, in_full_screen(in) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Where the show thread has got, into the player; the player's requests, out to the show
// thread, the audio output, the limiter and the state file.
void sync_player(Intro& in) {
    ShowLink& link = in.link;
    Player& p = in.player;
    const int64_t now = now_ms();
    if (!p.begun && link.surveyed.load()) {
        std::string error;
        if (!player_begin(p, link.survey, error)) {
            std::fprintf(stderr, "%s: %s (try --help)\n", program_name(), one_line(error).c_str());
            request_stop(2);
            return;
        }
    }
    if (p.replaying && link.settled.load() == in.seek_number) player_settled(p);
    if (!p.replaying) player_at(p, link.position.load(std::memory_order_relaxed));
    if (p.step_pending && !p.replaying && link.held_instant.load() >= p.step_instant) player_stepped(p);
    if (const uint32_t ended = link.ended.load(); ended == in.seek_number && ended != in.ended_seen) {
        in.ended_seen = ended;
        if (!player_ended(p, now)) request_stop(link.exit_status.load());
    }
    uint64_t instant = 0;
    if (player_take_seek(p, instant)) {
        // A frame step asked for before belongs to the run the seek ends.
        link.step_until.store(0);
        in.seek_number = in.seek_number % 0x7FFF + 1;
        link.seek.post({instant, in.seek_number});
        wake_for_seek();
    }
    if (link.pause.load() != p.paused) {
        link.pause.store(p.paused);
        if (p.paused) {
            link.sound_held.store(true);
        } else {
            wake_from_pause();
        }
    }
    if (p.step_pending && link.step_until.load() != p.step_instant) {
        link.step_until.store(p.step_instant);
        wake_from_pause();
    }
    if (in.audio.volume.load() != p.volume || in.audio.muted.load() != p.muted) {
        in.audio.volume.store(p.volume);
        in.audio.muted.store(p.muted);
        in.remembered.volume = p.volume;
        in.remembered.muted = p.muted;
        remember(in.remembered);
    }
    if (in.presenter.reduce_flashing != p.reduce_flashing) {
        in.presenter.reduce_flashing = p.reduce_flashing;
        set_reduced_flashing(p.reduce_flashing);
        std::fprintf(stderr, "%s: Reduced flashing %s\n", program_name(), p.reduce_flashing ? "on" : "off");
    }
}

// Like the BIOS: scan code in the high byte, the character (if any) in the low one.
void press_for_show(Intro& in, const SDL_Keysym& key) {
    if (is_modifier(key.scancode)) return;
    const uint16_t ascii = key.sym > 0 && key.sym < 128 ? static_cast<uint16_t>(key.sym) : 0;
    press_key(in.show.run, static_cast<uint16_t>((key.scancode & 0xFF) << 8 | ascii));
}

// What a key or a click left to the window.
void do_effect(Intro& in, PlayerEffect effect, const SDL_Keysym* key) {
    switch (effect) {
        case PlayerEffect::None:
        case PlayerEffect::FocusNext: break;
        case PlayerEffect::ToShow:
            if (key != nullptr) press_for_show(in, *key);
            break;
        case PlayerEffect::FullScreen: toggle_full_screen(in); break;
        case PlayerEffect::LeaveFullScreen: SDL_SetWindowFullscreen(in.presenter.window, 0); break;
        case PlayerEffect::Quit: request_stop(0); break;
        case PlayerEffect::Screenshot: {
            const std::string name = save_screenshot(in.presenter);
            player_notice(in.player, name.empty() ? "No screenshot saved" : "Saved " + name, now_ms());
            break;
        }
    }
}

void handle_event(Intro& in, const SDL_Event& event) {
    KeyInput input;
    input.fullscreen = in_full_screen(in);
    switch (event.type) {
        case SDL_QUIT: request_stop(0); return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_stop(0);
            in.presenter.dirty = true;
            return;
        case SDL_KEYDOWN:
            input.key = player_key_of(event.key.keysym, input.digit);
            input.mods = mods_of(event.key.keysym.mod);
            input.repeat = event.key.repeat != 0;
            do_effect(in, player_key(in.player, input, kWindow, now_ms()), &event.key.keysym);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT) return;
            input.key = event.button.clicks >= 2 ? Key::DoubleClick : Key::Click;
            do_effect(in, player_key(in.player, input, kWindow, now_ms()), nullptr);
            break;
        case SDL_MOUSEWHEEL: {
            const int y = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (y == 0) return;
            input.key = y > 0 ? Key::WheelUp : Key::WheelDown;
            do_effect(in, player_key(in.player, input, kWindow, now_ms()), nullptr);
            break;
        }
        default: return;
    }
    in.presenter.dirty = true;
    sync_player(in);
}

// What the window draws over the picture now: the help, the display, a notice.
void update_overlay(Intro& in) {
    const int64_t now = now_ms();
    Player& p = in.player;
    Overlay& o = in.presenter.overlay;
    const int factor = integer_factor(in.presenter);
    if (factor != in.integer_factor) {
        if (in.integer_factor != 0 || in.presenter.integer_scale)
            player_notice(p,
                          factor > 0 ? "Integer scaling " + std::to_string(factor) + "x"
                                     : "Integer scaling: the window is too small",
                          now);
        in.integer_factor = factor;
    }
    o = Overlay{};
    if (p.help) {
        const PlayerHelp help = player_help(p, kWindow, KeyText::Cp437);
        o.help_head.push_back(std::string("VELK studio intro ") + INTRO_VERSION);
        o.help_head.insert(o.help_head.end(), help.head.begin(), help.head.end());
        o.help_rows = help.rows;
    }
    const PlayerDisplay d = player_display(p, now);
    if (!p.help) {
        o.pause_mark = d.pause_mark;
        o.status = d.status;
        o.status_alpha = d.status_alpha;
    }
    o.notice = d.notice;
    o.notice_alpha = d.notice_alpha;
}

// Events and presentation until the show ends or a stop is requested.
void run_window(Intro& in) {
    SDL_DisplayMode mode{};
    const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const int64_t period_us = 1'000'000 / refresh;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    while (!in.link.show_done.load() && !stop_requested()) {
        SDL_Event event;
        // Rounded up: a wait rounded down to 0 ms would poll the events in a loop until the deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (wait > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0) handle_event(in, event);
        while (SDL_PollEvent(&event) != 0) handle_event(in, event);
        if (Clock::now() < deadline) continue;
        sync_player(in);
        update_overlay(in);
        const auto before = Clock::now();
        const bool presented = present(in.presenter);
        const auto after = Clock::now();
        // A present that blocked waited for the refresh itself; otherwise pace by the clock.
        const bool blocked =
            in.presenter.waits_for_refresh && presented && (after - before) > std::chrono::microseconds(period_us / 3);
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
    Intro in;
    if (const int status = read_command_line(argc, argv, in.options); status >= 0) return status;
    catch_stop_signals(on_signal);
    start_stop_watchdog(kStopGraceMs);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    Presenter& p = in.presenter;
    p.link = &in.link;
    if (const char* why = open_window(p, in.options); why != nullptr) {
        std::fprintf(stderr,
                     "%s: cannot open a window (no display?): %s; to render the show without a display use %s\n",
                     program_name(), why, renderer_name().c_str());
        if (p.window != nullptr) SDL_DestroyWindow(p.window);
        SDL_Quit();
        return 1;
    }
    // --volume wins over the volume and mute of the last time.
    in.remembered = recall();
    PlayerSettings settings;
    settings.from = in.options.from;
    settings.loop = in.options.loop;
    settings.volume = in.options.volume >= 0 ? in.options.volume : in.remembered.volume;
    settings.muted = in.options.volume < 0 && in.remembered.muted;
    settings.reduce_flashing = in.options.reduce_flashing;
    player_setup(in.player, settings);
    in.audio.link = &in.link;
    in.audio.volume = in.player.volume;
    in.audio.muted = in.player.muted;
    in.show.card = in.options.sound;
    in.show.device = in.options.sound && open_audio(in.audio);
    in.show.link = &in.link;
    p.integer_scale = in.options.integer_scale;
    p.reduce_flashing = in.options.reduce_flashing;
    set_reduced_flashing(p.reduce_flashing);
    keep_reduced_pictures(true);

    // Once the window is open, so that a run without a display says only that.
    in.show.data_folder = find_data_folder(in.options.data_folder, program_name());
    start_run(in.show.data_folder);
    present(p);

    std::thread show([&in] { run_show(in.show); });
    run_window(in);
    request_stop(stop_requested() ? stop_exit_status() : in.link.exit_status.load());
    show.join();

    // The console's last lines first: closing the devices below may block until the watchdog.
    finish_console(200);
    if (in.audio.device != 0) SDL_CloseAudioDevice(in.audio.device);
    close_presenter(p);
    SDL_DestroyWindow(p.window);
    SDL_Quit();
    return stop_exit_status();
}
