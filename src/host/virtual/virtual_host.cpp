// The virtual host: every operation syncs here before it lands, so the frames and the sound
// that fall before it are captured with the state they must show.
#include "host/virtual/virtual_host.h"

#include "machine/dos_screen.h"
#include "machine/host.h"
#include "main/intro.h"

namespace {

struct Run {
    const VirtualConfig* config = nullptr;
    uint64_t next_frame = 0;      // index of the next frame to sample
    uint64_t next_frame_at = 0;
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
    if (config.on_frame) {
        Machine& m = machine();
        while (run->next_frame_at <= at) {
            config.on_frame(run->next_frame_at, m.vga);
            ++run->next_frame;
            run->next_frame_at = frame_time(run->next_frame, config.fps);
        }
    }
    while (run->next_key < config.keys.size() && config.keys[run->next_key].first <= at) {
        machine().keys.push(config.keys[run->next_key].second);
        ++run->next_key;
    }
    deliver_sound(*run, at);
    if (at >= config.stop_at) throw VirtualStop{};
}

bool host_audio_open() { return active != nullptr && active->config->sound; }

void host_console(const char* bytes, size_t count) {
    if (active != nullptr && active->config->on_console) active->config->on_console(bytes, count);
}

VirtualResult run_virtual(const VirtualConfig& config) {
    Run run;
    run.config = &config;
    Machine& m = machine();
    m.data_folder = config.data_folder;
    m.trace = config.trace;
    machine_reset();
    reset_show();
    build_dos_screen(m.vga, config.data_folder);

    VirtualResult result;
    active = &run;
    try {
        result.exit_status = run_intro();
    } catch (const VirtualStop&) {
        result.stopped = true;
    } catch (...) {
        active = nullptr;
        m.trace = nullptr;
        throw;
    }
    result.end_time = m.now;
    deliver_sound(run, m.now);
    active = nullptr;
    m.trace = nullptr;
    return result;
}
