// The virtual host: every operation syncs here before it lands, so the frames and the sound
// that fall before it are captured with the state they must show.
#include "host/virtual/virtual_host.h"

#include <algorithm>

#include "machine/host.h"

namespace {

struct Run {
    const VirtualConfig* config = nullptr;
    HostRun show;
    FrameClock frames;  // at the configured rate
    SoundClock sound;
    uint64_t first_sample = 0;  // the first one delivered: the seek's
};

Run* active = nullptr;

void deliver_sound(Run& run, uint64_t at) {
    if (!run.config->on_audio || !run_mixes_sound(run.show)) return;
    deliver_sound_until(run.sound, at, 4096, [&](const int16_t* samples, size_t frames) {
        const uint64_t start = run.sound.samples_done;
        if (start + frames <= run.first_sample) return;
        const size_t skip = start < run.first_sample ? static_cast<size_t>(run.first_sample - start) : 0;
        run.config->on_audio(samples + 2 * skip, frames - skip);
    });
}

}  // namespace

void host_sync(uint64_t at) {
    Run* run = active;
    if (run == nullptr) return;
    const VirtualConfig& config = *run->config;
    const Machine& m = machine();
    // The grid and the frames in time order, the grid first at a shared instant: a frame
    // shows what the grid's instant made of the picture.
    for (;;) {
        FrameClock& grid = run->show.grid;
        const bool grid_due = grid.next_at <= at;
        const bool frame_due = config.on_frame && run->frames.next_at <= at;
        if (grid_due && (!frame_due || grid.next_at <= run->frames.next_at)) {
            sync_grid(run->show, grid.next_at, m.vga, [&](uint64_t time) {
                if (config.on_grid) config.on_grid(time, m.vga);
            });
        } else if (frame_due) {
            pass_instants_until(run->frames, run->frames.next_at, [&](uint64_t time) {
                if (time >= config.seek_to) config.on_frame(time, m.vga);
            });
        } else {
            break;
        }
    }
    // The grid has passed `at`: this hands over the presses and ends a replay.
    sync_run(run->show, at, m.vga);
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
    run.first_sample = sound_samples_before(config.seek_to);
    Machine& m = machine();
    if (config.trace) m.trace = config.trace;
    std::vector<KeyPress> presses;
    for (const auto& [time, code] : config.keys) presses.push_back(KeyPress{time, code});
    begin_run(run.show, config.data_folder, config.seek_to, std::move(presses));
    run.show.limiter_from = std::max(run.show.limiter_from, config.limiter_from);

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
