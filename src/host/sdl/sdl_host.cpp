// The SDL host's side of host.h: real-time pacing, the stop request, the audio flag, the console.
#include "host/sdl/sdl_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "display/display.h"
#include "host/sdl/pacing.h"
#include "machine/host.h"
#include "main/intro.h"

namespace {

std::atomic<bool> stop_flag{false};
std::atomic<int> stop_status{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool audio_available = false;
Pacer pacer;  // used by the show thread only

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void request_stop(int exit_status) {
    bool expected = false;
    if (stop_flag.compare_exchange_strong(expected, true)) stop_status = exit_status;
}

bool stop_requested() { return stop_flag.load(); }
int stop_exit_status() { return stop_status.load(); }

void set_audio_available(bool available) { audio_available = available; }

void host_sync(uint64_t at) {
    for (;;) {
        if (stop_flag.load(std::memory_order_relaxed)) throw SdlStop{};
        if (!pace_needs_clock(pacer, at)) return;
        const int64_t ahead = pace_ahead_ns(pacer, at, wall_ns());
        if (ahead < kSleepThresholdNs) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(ahead < kSleepSliceNs ? ahead : kSleepSliceNs));
    }
}

bool host_audio_open() { return audio_available; }

void host_console(const char* bytes, size_t count) {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    if (terminal) {
        const std::string text = cp437_to_utf8(bytes, count);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        std::fwrite(bytes, 1, count, stdout);
    }
    std::fflush(stdout);
}

ShowResult run_show_paced() {
    ShowResult result;
    pacer = Pacer{wall_ns(), 0};
    try {
        result.exit_status = run_intro();
    } catch (const SdlStop&) {
        result.stopped = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "intro: the show failed: %s\n", e.what());
        result.exit_status = 1;
    }
    return result;
}
