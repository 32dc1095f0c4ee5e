// The SDL host's side of host.h: real-time pacing, the stop request, the audio flag, the console.
#include "host/sdl/sdl_host.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "files/system.h"
#include "font/font.h"
#include "host/pacing.h"
#include "host/program_name.h"
#include "host/reduced_flashing.h"
#include "host/sdl/window_system.h"
#include "host/show_run.h"
#include "machine/host.h"

namespace {

std::atomic<bool> stop_flag{false};
std::atomic<int> stop_status{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
// Raised from a signal handler too: one wakes the show thread's sleep, one the watchdog, one
// a pause.
Wake* const show_wake = make_wake();
Wake* const watchdog_wake = make_wake();
Wake* const pause_wake = make_wake();

bool audio_available = false;
Pacer pacer;              // used by the show thread only
HostRun run;              // likewise, but for the presses the event thread hands in
SoundClock replay_sound;  // the music mixed unheard while a run replays
Survey survey;            // written once by the show thread before the first run

// The player's requests from the event thread, and what the show thread tells the others.
std::atomic<bool> seek_wanted{false};
std::atomic<uint64_t> seek_target{0};
std::atomic<bool> pause_wanted{false};
std::atomic<bool> sound_held{true};         // the callback plays silence: a survey, a replay or a pause
std::atomic<bool> picture_held_flag{true};  // the presenter keeps what it shows: a survey or a replay
std::atomic<bool> survey_ready{false};
std::atomic<int64_t> tune_resume_frames{0};  // where the tune stands when the audio thread takes it over
std::atomic<uint64_t> position{0};           // machine time of the show as last seen
std::atomic<uint64_t> run_target{0};         // where the current run's replay ends
std::atomic<unsigned> run_generation{0};     // counts the runs begun

void discard_sound(const int16_t*, size_t) {}
static_assert(std::atomic<uint64_t>::is_always_lock_free);
// The pacer's origin and the machine time the show stands at, for the audio thread.
std::atomic<int64_t> shared_origin{0};
std::atomic<int64_t> shared_reached{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps until the steady clock reads deadline_ns or a stop is requested.
void sleep_until(int64_t deadline_ns) {
    while (!stop_flag.load(std::memory_order_relaxed)) {
        if (!wake_wait_until(show_wake, deadline_ns)) return;
    }
}

void publish_pacer(int64_t reached_ns) {
    shared_origin.store(pacer.origin_ns, std::memory_order_relaxed);
    shared_reached.store(reached_ns, std::memory_order_relaxed);
}

// Console text goes out through a thread of its own, so that a reader that stops reading
// never holds up the show: what does not fit in the queue is dropped, and once a write fails
// (the reader went away) the console is given up. The descriptor stays blocking, as the
// process that handed it to us left it.
struct Console {
    static constexpr size_t kQueueBytes = 64 * 1024;
    std::mutex mutex;
    std::condition_variable changed;
    std::string queue;
    bool writing = false;
    bool gone = false;
};

void write_console(Console& c) {
    std::unique_lock<std::mutex> lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return !c.queue.empty(); });
        std::string text;
        text.swap(c.queue);
        c.writing = true;
        lock.unlock();
        size_t done = 0;
        bool failed = false;
        while (done < text.size() && !failed) {
            const long long n = write_some(1, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                failed = true;
            }
        }
        lock.lock();
        c.writing = false;
        if (failed) {
            c.gone = true;
            c.queue.clear();
        }
        c.changed.notify_all();
    }
}

// Never destroyed: the writer may sit in a blocked write() while the process exits.
Console& console() {
    static Console* const c = [] {
        Console* made = new Console;
        std::thread(write_console, std::ref(*made)).detach();
        return made;
    }();
    return *c;
}

}  // namespace

void request_stop(int exit_status) {
    bool expected = false;
    if (stop_flag.compare_exchange_strong(expected, true)) {
        stop_status = exit_status;
        wake_post(show_wake);
        wake_post(watchdog_wake);
        wake_post(pause_wake);
    }
}

bool stop_requested() { return stop_flag.load(); }
int stop_exit_status() { return stop_status.load(); }

void start_stop_watchdog(int grace_ms) {
    std::thread([grace_ms] {
        wake_wait(watchdog_wake);
        std::this_thread::sleep_for(std::chrono::milliseconds(grace_ms));
        std::_Exit(stop_status.load());
    }).detach();
}

void set_audio_available(bool available) { audio_available = available; }

int64_t paced_machine_now_ns() {
    return paced_machine_ns(shared_origin.load(std::memory_order_relaxed),
                            shared_reached.load(std::memory_order_relaxed), wall_ns());
}

namespace {

// With reduced flashing on, the window shows the limiter's pictures from the few kept: a paced
// show makes none more than this many frames ahead of the wall clock.
constexpr uint64_t kReducedLeadFrames = 2;

// Sleeps, when the show is far enough ahead, until the grid instant at `time` is near.
void wait_for_instant(uint64_t time) {
    const uint64_t lead = frame_time(kReducedLeadFrames, kRefreshHz);
    if (time <= lead) return;
    const int64_t deadline = pacer.origin_ns + static_cast<int64_t>(time - lead);
    if (deadline - wall_ns() < kSleepThresholdNs) return;
    sleep_until(deadline);
    pace_slept(pacer, deadline);
    if (stop_flag.load(std::memory_order_relaxed) || seek_wanted.load(std::memory_order_relaxed)) throw RunStop{};
}

}  // namespace

void host_sync(uint64_t at) {
    if (stop_flag.load(std::memory_order_relaxed) || seek_wanted.load(std::memory_order_relaxed)) throw RunStop{};
    const uint64_t instants_before = run.grid.next;
    if (reduced_flashing_on() && !run.replaying) {
        while (run.grid.next_at <= at) {
            wait_for_instant(run.grid.next_at);
            sync_grid(run, run.grid.next_at, machine().vga);
        }
    }
    const RunPhase phase = sync_run(run, at, machine().vga);
    if (phase == RunPhase::Replaying) {
        if (run_mixes_sound(run) && audio_available) deliver_sound_until(replay_sound, at, 4096, discard_sound);
        return;
    }
    position.store(at, std::memory_order_relaxed);
    if (phase == RunPhase::ReplayEnded) {
        if (audio_available) deliver_sound_until(replay_sound, at, 4096, discard_sound);
        tune_resume_frames.store(replay_sound.music_started && replay_sound.samples_done > replay_sound.music_offset
                                     ? static_cast<int64_t>(replay_sound.samples_done - replay_sound.music_offset)
                                     : 0);
        pacer = Pacer{wall_ns() - static_cast<int64_t>(at), static_cast<int64_t>(at)};
        publish_pacer(static_cast<int64_t>(at));
        picture_held_flag.store(false);
        if (!pause_wanted.load()) sound_held.store(false);
    }
    // A pause waits for an instant of the grid: the picture it holds is a frame of the show.
    if (pause_wanted.load(std::memory_order_relaxed) && run.grid.next != instants_before) {
        const int64_t from = wall_ns();
        while (pause_wanted.load() && !stop_flag.load() && !seek_wanted.load()) wake_wait(pause_wake);
        if (stop_flag.load() || seek_wanted.load()) throw RunStop{};
        pace_resume(pacer, from, wall_ns());
        publish_pacer(static_cast<int64_t>(at));
        sound_held.store(false);
    }
    pace_step(pacer, at);
    if (!pace_needs_clock(pacer, at)) return;
    const int64_t deadline = pace_deadline(pacer, at, wall_ns());
    // Where the show stands for the audio thread: here, or at the end of the sleep it starts.
    publish_pacer(deadline != 0 ? deadline - pacer.origin_ns : static_cast<int64_t>(at));
    if (deadline == 0) return;
    sleep_until(deadline);
    pace_slept(pacer, deadline);
    if (stop_flag.load(std::memory_order_relaxed)) throw RunStop{};
}

bool host_audio_open() { return audio_available; }

void host_console(const char* bytes, size_t count) {
    // A replay does not say again what the console said (or, past it, would have).
    if (run.replaying) return;
    static const bool terminal = is_terminal(1);
    const std::string text = terminal ? cp437_to_utf8(bytes, count) : std::string(bytes, count);
    Console& c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.gone || c.queue.size() + text.size() > Console::kQueueBytes) return;
    c.queue += text;
    c.changed.notify_all();
}

void finish_console(int wait_ms) {
    Console& c = console();
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return c.queue.empty() && !c.writing; });
}

void request_seek(uint64_t target) {
    seek_target.store(target);
    seek_wanted.store(true);
    sound_held.store(true);
    wake_post(show_wake);
    wake_post(pause_wake);
}

uint64_t seek_base() { return seek_wanted.load() ? seek_target.load() : position.load(); }

void set_paused(bool paused) {
    pause_wanted.store(paused);
    if (paused) {
        sound_held.store(true);
    } else {
        wake_post(pause_wake);
    }
}
bool paused() { return pause_wanted.load(); }

bool picture_held() { return picture_held_flag.load(std::memory_order_relaxed); }
bool sound_is_held() { return sound_held.load(std::memory_order_relaxed); }
int64_t tune_resume_frames_now() { return tune_resume_frames.load(); }
unsigned current_run() { return run_generation.load(); }

void press_show_key(uint16_t code) { press_key(run, code); }

const Survey* player_survey() { return survey_ready.load() ? &survey : nullptr; }
uint64_t player_position() { return position.load(std::memory_order_relaxed); }

ShowResult run_player(const std::string& data_folder, const std::string& from, bool loop) {
    ShowResult result;
    try {
        survey = survey_show(run, data_folder);
        if (!survey.done) {
            result.stopped = true;
            return result;
        }
        survey_ready.store(true);
        uint64_t start = 0;
        std::string reason;
        if (!from.empty() && !parse_when(survey, from, start, reason)) {
            std::fprintf(stderr, "%s: bad --from '%s': %s (try --help)\n", program_name(), from.c_str(),
                         reason.c_str());
            result.exit_status = 2;
            result.stopped = true;
            return result;
        }
        uint64_t target = start;
        std::vector<KeyPress> replayed;
        for (;;) {
            picture_held_flag.store(target > 0);
            sound_held.store(true);
            replay_sound = SoundClock{};
            tune_resume_frames.store(0);
            run_target.store(target);
            position.store(target);
            begin_run(run, data_folder, target, std::move(replayed));
            run_generation.fetch_add(1);
            if (target == 0) {
                picture_held_flag.store(false);
                if (!pause_wanted.load()) sound_held.store(false);
            }
            pacer = Pacer{wall_ns(), 0};
            publish_pacer(0);
            const RunEnd end = run_to_end();
            if (stop_flag.load()) {
                result.stopped = true;
                break;
            }
            if (seek_wanted.load()) {
                target = std::min(seek_target.load(), survey.length > 0 ? survey.length - 1 : 0);
                replayed = presses_before(run.presses, target);
                seek_wanted.store(false);
                continue;
            }
            result.exit_status = end.exit_status;
            if (!loop) break;
            target = start;
            replayed.clear();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the show failed: %s\n", program_name(), e.what());
        result.exit_status = 1;
    }
    return result;
}
