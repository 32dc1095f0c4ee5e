// main() of `intro`: the window, its events and presentation, the audio device; the show on its own thread.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "display/display.h"
#include "host/sdl/presenter.h"
#include "host/sdl/sdl_host.h"
#include "machine/dos_screen.h"
#include "machine/machine.h"
#include "main/intro.h"
#include "music/music.h"

namespace {

void on_signal(int signal_number) { request_stop(128 + signal_number); }

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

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

void audio_callback(void*, Uint8* stream, int length) {
    music_mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / (2 * sizeof(int16_t)));
}

SDL_AudioDeviceID open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = audio_callback;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts our 22,222 Hz to whatever the device plays.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    return device;
}

bool is_modifier(SDL_Scancode code) {
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_CAPSLOCK ||
           code == SDL_SCANCODE_NUMLOCKCLEAR || code == SDL_SCANCODE_SCROLLLOCK || code == SDL_SCANCODE_MODE;
}

void handle_key(Presenter& p, const SDL_KeyboardEvent& key) {
    const bool full = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN) != 0;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT))) {
        if (!key.repeat) SDL_SetWindowFullscreen(p.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (sym == SDLK_ESCAPE && full) {
        SDL_SetWindowFullscreen(p.window, 0);
    } else if (sym == SDLK_F12) {
        if (!key.repeat) save_screenshot(p);
    } else if (!is_modifier(key.keysym.scancode)) {
        // Like the BIOS: scan code in the high byte, the character (if any) in the low one.
        const uint16_t ascii = sym > 0 && sym < 128 ? static_cast<uint16_t>(sym) : 0;
        machine().keys.push(static_cast<uint16_t>((key.keysym.scancode & 0xFF) << 8 | ascii));
    }
}

void handle_event(Presenter& p, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            request_stop(0);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_stop(0);
            p.dirty = true;
            break;
        case SDL_KEYDOWN:
            handle_key(p, event.key);
            break;
        default:
            break;
    }
}

// Events and presentation until the show ends or a stop is requested.
void run_window(Presenter& p, const std::atomic<bool>& show_done) {
    SDL_DisplayMode mode{};
    const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const int64_t period_us = 1'000'000 / refresh;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    while (!show_done.load() && !stop_requested()) {
        SDL_Event event;
        // Rounded up: a wait rounded down to 0 ms would poll the events in a loop until the deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (wait > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0) handle_event(p, event);
        while (SDL_PollEvent(&event) != 0) handle_event(p, event);
        if (Clock::now() < deadline) continue;
        const auto before = Clock::now();
        const bool presented = present(p);
        const auto after = Clock::now();
        // A present that blocked waited for the refresh itself; otherwise pace by the clock.
        const bool blocked =
            p.waits_for_refresh && presented && (after - before) > std::chrono::microseconds(period_us / 3);
        deadline = blocked ? after : std::max(deadline + std::chrono::microseconds(period_us), after);
    }
}

}  // namespace

int main() {
    install_signal_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    Presenter p;
    int width = 0, height = 0;
    // Without a runtime folder no Wayland compositor can be reached; probing it only prints noise.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("XDG_RUNTIME_DIR") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
    const char* why = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
    } else if (!has_real_display()) {
        why = "SDL found no display, only its offscreen driver";
    } else {
        initial_window_size(width, height);
        // Hidden until the presenter is chosen: trying a GL renderer makes SDL recreate the window,
        // which would otherwise flash on the desktop and come back as a new window.
        p.window = SDL_CreateWindow("VELK studio intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    }
    if (p.window != nullptr) {
        if (open_presenter(p)) {
            SDL_ShowWindow(p.window);
        } else {
            why = SDL_GetError();
        }
    } else if (why == nullptr) {
        why = SDL_GetError();
    }
    if (why != nullptr) {
        std::fprintf(stderr,
                     "intro: cannot open a window (no display?): %s; to render the show without a display use "
                     "intro-render\n",
                     why);
        if (p.window != nullptr) SDL_DestroyWindow(p.window);
        SDL_Quit();
        return 1;
    }
    std::string font_error;
    if (!load_text_font(&font_error)) std::fprintf(stderr, "intro: %s\n", font_error.c_str());

    const SDL_AudioDeviceID audio = open_audio();
    set_audio_available(audio != 0);

    Machine& m = machine();
    machine_reset();
    reset_show();
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        build_dos_screen(m.vga, ".");
    }
    present(p);

    std::atomic<bool> show_done{false};
    ShowResult result;
    std::thread show([&] {
        result = run_show_paced();
        show_done = true;
    });
    run_window(p, show_done);
    show.join();

    if (audio != 0) SDL_CloseAudioDevice(audio);
    close_presenter(p);
    SDL_DestroyWindow(p.window);
    SDL_Quit();
    return stop_requested() ? stop_exit_status() : result.exit_status;
}
