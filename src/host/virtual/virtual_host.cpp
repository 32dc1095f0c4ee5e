// The virtual host: every operation syncs here before it lands, so the frames and the sound
// that fall before it are captured with the state they must show.
#include "host/virtual/virtual_host.h"

#include "machine/host.h"

namespace {

struct Run {
    const VirtualConfig* config = nullptr;
    FrameClock grid;
    FrameClock frames;  // at the configured rate
    size_t next_key = 0;
    SoundClock sound;
};

Run* active = nullptr;

void deliver_sound(Run& run, uint64_t at) {
    if (!run.config->on_audio) return;
    deliver_sound_until(run.sound, at, 4096,
                        [&](const int16_t* samples, size_t frames) { run.config->on_audio(samples, frames); });
}

}  // namespace

void host_sync(uint64_t at) {
    Run* run = active;
    if (run == nullptr) return;
    const VirtualConfig& config = *run->config;
    const Machine& m = machine();
    sync_grid(run->grid, at, m.vga);
    if (config.on_frame)
        pass_instants_until(run->frames, at, [&](uint64_t time) { config.on_frame(time, m.vga); });
    while (run->next_key < config.keys.size() && config.keys[run->next_key].first <= at) {
        machine().keys.push(config.keys[run->next_key].second);
        ++run->next_key;
    }
    deliver_sound(*run, at);
    if (at >= config.stop_at) throw RunStop{};
}

bool host_audio_open() { return active != nullptr && active->config->sound; }

void host_console(const char* bytes, size_t count) {
    if (active != nullptr && active->config->on_console) active->config->on_console(bytes, count);
}

VirtualResult run_virtual(const VirtualConfig& config) {
    Run run;
    run.config = &config;
    run.frames.fps = config.fps;
    Machine& m = machine();
    m.trace = config.trace;
    start_run(config.data_folder);

    VirtualResult result;
    active = &run;
    try {
        result = run_to_end();
    } catch (...) {
        active = nullptr;
        m.trace = nullptr;
        throw;
    }
    deliver_sound(run, m.now);
    active = nullptr;
    m.trace = nullptr;
    return result;
}
