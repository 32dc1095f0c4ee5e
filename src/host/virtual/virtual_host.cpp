// The virtual host: every operation syncs here before it lands, so the frames and the sound
// that fall before it are captured with the state they must show.
#include "host/virtual/virtual_host.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/dos_screen.h"
#include "machine/host.h"
#include "main/intro.h"
#include "music/music.h"

namespace {

struct Run {
    const VirtualConfig* config = nullptr;
    uint64_t next_frame = 0;      // index of the next frame to sample
    uint64_t next_frame_at = 0;
    size_t next_key = 0;
    uint64_t samples_done = 0;    // sound samples delivered, from time 0
    bool music_started = false;
    uint64_t music_offset = 0;    // the sample index at which the music's sample 0 plays
    std::vector<int16_t> buffer;
};

Run* active = nullptr;

// Samples with a time below t: n / rate < t seconds, that is n < t * rate / 1e9.
uint64_t samples_before(uint64_t t) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

void deliver_sound(Run& run, uint64_t at) {
    if (!run.config->on_audio) return;
    if (!run.music_started && music_is_playing()) {
        run.music_started = true;
        run.music_offset = samples_before(music_play_time_ns());
    }
    const uint64_t due = samples_before(at);
    while (run.samples_done < due) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(due - run.samples_done, 4096));
        run.buffer.resize(2 * n);
        if (run.music_started && run.samples_done >= run.music_offset) {
            music_mix(run.buffer.data(), n);
        } else {
            // Silence before the music starts, up to the sample where it does.
            const size_t quiet = run.music_started
                                     ? static_cast<size_t>(std::min<uint64_t>(n, run.music_offset - run.samples_done))
                                     : n;
            std::fill(run.buffer.begin(), run.buffer.end(), int16_t{0});
            run.config->on_audio(run.buffer.data(), quiet);
            run.samples_done += quiet;
            continue;
        }
        run.config->on_audio(run.buffer.data(), n);
        run.samples_done += n;
    }
}

}  // namespace

uint64_t frame_time(uint64_t j, double fps) {
    return static_cast<uint64_t>(std::floor(static_cast<long double>(j) * 1e9L / static_cast<long double>(fps)));
}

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
