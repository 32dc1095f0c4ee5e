// The module player over libxmp. The show thread loads, plays and stops; the host pulls
// mixed samples, possibly from an audio thread, so every libxmp call holds one mutex.
#include "music/music.h"

#include <sys/stat.h>
#include <xmp.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "machine/host.h"
#include "machine/machine.h"
#include "platform/platform.h"

struct Module {
    xmp_context context = nullptr;
};

namespace {

std::mutex player_mutex;
Module* playing = nullptr;  // guarded by player_mutex
std::atomic<uint8_t> master_volume{0};
std::atomic<bool> is_playing{false};
std::atomic<uint64_t> play_time{0};

}  // namespace

int32_t music_detect(uint16_t& port, uint8_t& irq, uint8_t& dma) {
    if (!host_audio_open()) return 1;
    port = 0x220;
    irq = 7;
    dma = 1;
    return 0;
}

Module* music_load(const char* file_name) {
    struct stat st {};
    if (stat(file_name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxModuleBytes) return nullptr;
    xmp_context context = xmp_create_context();
    if (context == nullptr) return nullptr;
    int result;
    {
        std::lock_guard<std::mutex> lock(player_mutex);
        result = xmp_load_module(context, file_name);
    }
    if (result != 0) {
        xmp_free_context(context);
        return nullptr;
    }
    Module* module = new Module;
    module->context = context;
    return module;
}

void music_play(Module* module, int32_t channels, int32_t rate, uint16_t, uint8_t, uint8_t, int32_t) {
    if (module == nullptr) return;
    (void)channels;  // libxmp mixes the module's own channel count
    machine_land(machine().now);
    std::lock_guard<std::mutex> lock(player_mutex);
    if (playing != nullptr) xmp_end_player(playing->context);
    playing = nullptr;
    is_playing = false;
    if (xmp_start_player(module->context, rate, 0) != 0) return;
    xmp_set_player(module->context, XMP_PLAYER_MIX, kStereoSeparation);
    master_volume = 0;
    play_time = machine().now;
    playing = module;
    is_playing = true;
}

void music_ramp_up() {
    for (int v = 0; v <= 192; ++v) {
        music_set_volume(static_cast<uint8_t>(v));
        delay(6);
    }
}

void music_set_volume(uint8_t volume) {
    // Landing first lets the virtual host mix every sample before this instant at the old volume.
    machine_land(machine().now);
    master_volume = volume;
    machine_trace(TraceKind::Volume, volume, 0);
}

void music_stop() {
    machine_land(machine().now);
    std::lock_guard<std::mutex> lock(player_mutex);
    if (playing != nullptr) xmp_end_player(playing->context);
    playing = nullptr;
    is_playing = false;
}

void music_free(Module* module) {
    if (module == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(player_mutex);
        if (playing == module) {
            xmp_end_player(module->context);
            playing = nullptr;
            is_playing = false;
        }
        xmp_release_module(module->context);
    }
    xmp_free_context(module->context);
    delete module;
}

bool music_is_playing() { return is_playing; }
uint64_t music_play_time_ns() { return play_time; }

void music_mix(int16_t* out, size_t frames) {
    std::memset(out, 0, frames * 2 * sizeof(int16_t));
    std::lock_guard<std::mutex> lock(player_mutex);
    if (playing == nullptr || frames == 0) return;
    // 0 loops: the module plays on from its restart point for as long as it is asked.
    xmp_play_buffer(playing->context, out, static_cast<int>(frames * 2 * sizeof(int16_t)), 0);
    const int32_t v = master_volume;
    for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(out[i] * v / 256);
}
