// The SDL host's show side: host.h's calls (real-time pacing, the card, the console), the show
// thread's runs as the event thread asks for them, and the stop request.
#include "host/sdl/sdl_host.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
// Raised from a signal handler too: one wakes the show thread's sleep and its wait for a seek,
// one the watchdog, one a pause.
Wake* const show_wake = make_wake();
Wake* const watchdog_wake = make_wake();
Wake* const pause_wake = make_wake();

// The show thread's state, for host_sync and its kin, which the show calls without one.
ShowSide* active = nullptr;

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

void publish_pacer(ShowSide& show, int64_t reached_ns) {
    show.link->origin_ns.store(show.pacer.origin_ns, std::memory_order_relaxed);
    show.link->reached_ns.store(reached_ns, std::memory_order_relaxed);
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

// Never destroyed (so not part of main's state): the writer may sit in a blocked write() while
// the process exits.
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

void wake_for_seek() {
    wake_post(show_wake);
    wake_post(pause_wake);
}

void wake_from_pause() { wake_post(pause_wake); }

int64_t paced_machine_now_ns(const ShowLink& link) {
    return paced_machine_ns(link.origin_ns.load(std::memory_order_relaxed),
                            link.reached_ns.load(std::memory_order_relaxed), wall_ns());
}

namespace {

// With reduced flashing on, the window shows the limiter's pictures from the few kept: a paced
// show makes none more than this many frames ahead of the wall clock.
constexpr uint64_t kReducedLeadFrames = 2;

void discard_sound(const int16_t*, size_t) {}

// What ends the running run at its next operation: a stop or a seek.
bool run_must_end(const ShowSide& show) {
    return stop_flag.load(std::memory_order_relaxed) || show.link->seek.pending();
}

// Sleeps, when the show is far enough ahead, until the grid instant at `time` is near.
void wait_for_instant(ShowSide& show, uint64_t time) {
    const uint64_t lead = frame_time(kReducedLeadFrames, kRefreshHz);
    if (time <= lead) return;
    const int64_t deadline = show.pacer.origin_ns + static_cast<int64_t>(time - lead);
    if (deadline - wall_ns() < kSleepThresholdNs) return;
    sleep_until(deadline);
    pace_slept(show.pacer, deadline);
    if (run_must_end(show)) throw RunStop{};
}

// The replay has reached its target: the tune where the audio thread takes it over, the clock
// from here, the picture and (unless paused) the sound let go.
void end_replay(ShowSide& show, uint64_t at) {
    ShowLink& link = *show.link;
    if (show.device) deliver_sound_until(show.replay_sound, at, 4096, discard_sound);
    const SoundClock& sound = show.replay_sound;
    link.tune_resume_frames.store(sound.music_started && sound.samples_done > sound.music_offset
                                      ? static_cast<int64_t>(sound.samples_done - sound.music_offset)
                                      : 0);
    show.pacer = Pacer{wall_ns() - static_cast<int64_t>(at), static_cast<int64_t>(at)};
    publish_pacer(show, static_cast<int64_t>(at));
    link.picture_held.store(false);
    link.settled.store(show.number);
}

// A pause holds at an instant of the grid, so the picture it holds is a frame of the show; a
// frame step plays on to the instant it asks for and holds there.
void hold_while_paused(ShowSide& show, uint64_t at) {
    ShowLink& link = *show.link;
    const uint64_t instant = frame_time(show.run.grid.next - 1, kRefreshHz);
    if (link.step_until.load() > instant) return;
    link.held_instant.store(instant);
    const int64_t from = wall_ns();
    while (link.pause.load() && link.step_until.load() <= instant && !run_must_end(show)) wake_wait(pause_wake);
    if (run_must_end(show)) throw RunStop{};
    pace_resume(show.pacer, from, wall_ns());
    publish_pacer(show, static_cast<int64_t>(at));
}

}  // namespace

void host_sync(uint64_t at) {
    ShowSide& show = *active;
    if (run_must_end(show)) throw RunStop{};
    HostRun& run = show.run;
    ShowLink& link = *show.link;
    const uint64_t instants_before = run.grid.next;
    if (reduced_flashing_on() && !run.replaying) {
        while (run.grid.next_at <= at) {
            wait_for_instant(show, run.grid.next_at);
            sync_grid(run, run.grid.next_at, machine().vga);
        }
    }
    const RunPhase phase = sync_run(run, at, machine().vga);
    if (phase == RunPhase::Replaying) {
        if (run_mixes_sound(run) && show.device) deliver_sound_until(show.replay_sound, at, 4096, discard_sound);
        return;
    }
    link.position.store(at, std::memory_order_relaxed);
    if (phase == RunPhase::ReplayEnded) end_replay(show, at);
    if (link.pause.load(std::memory_order_relaxed) && run.grid.next != instants_before) hold_while_paused(show, at);
    // The sound goes on once the show does: after a replay, a pause (however short) or a start.
    if (link.sound_held.load(std::memory_order_relaxed) && !link.pause.load(std::memory_order_relaxed))
        link.sound_held.store(false, std::memory_order_relaxed);
    pace_step(show.pacer, at);
    if (!pace_needs_clock(show.pacer, at)) return;
    const int64_t deadline = pace_deadline(show.pacer, at, wall_ns());
    // Where the show stands for the audio thread: here, or at the end of the sleep it starts.
    publish_pacer(show, deadline != 0 ? deadline - show.pacer.origin_ns : static_cast<int64_t>(at));
    if (deadline == 0) return;
    sleep_until(deadline);
    pace_slept(show.pacer, deadline);
    if (run_must_end(show)) throw RunStop{};
}

// The card is found whether or not a device plays the tune: the show's timeline is the same.
bool host_audio_open() { return active == nullptr || active->card; }

void host_console(const char* bytes, size_t count) {
    // A replay does not say again what the console said (or, past it, would have).
    if (active != nullptr && active->run.replaying) return;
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

namespace {

// Waits for the event thread's next seek; false on a stop.
bool next_seek(ShowSide& show, SeekMailbox::Seek& seek) {
    for (;;) {
        if (stop_flag.load()) return false;
        if (show.link->seek.take(seek)) return true;
        wake_wait(show_wake);
    }
}

}  // namespace

void run_show(ShowSide& show) {
    ShowLink& link = *show.link;
    active = &show;
    try {
        link.survey = survey_show(show.run, show.data_folder);
        if (link.survey.done) link.surveyed.store(true);
        std::vector<KeyPress> presses;
        bool played_through = false;
        SeekMailbox::Seek seek;
        while (link.surveyed.load() && next_seek(show, seek)) {
            // Again from the start after the end: the presses of the pass before are forgotten.
            if (played_through) presses.clear();
            presses = presses_before(presses, seek.instant);
            show.number = seek.number;
            link.picture_held.store(seek.instant > 0);
            link.sound_held.store(true);
            show.replay_sound = SoundClock{};
            link.tune_resume_frames.store(0);
            link.position.store(seek.instant);
            begin_run(show.run, show.data_folder, seek.instant, std::move(presses));
            link.runs.fetch_add(1);
            if (seek.instant == 0) {
                link.picture_held.store(false);
                link.settled.store(show.number);
            }
            show.pacer = Pacer{wall_ns(), 0};
            publish_pacer(show, 0);
            const RunEnd end = run_to_end();
            presses = show.run.presses;
            played_through = !end.stopped;
            if (end.stopped) continue;
            link.exit_status.store(end.exit_status);
            link.ended.store(show.number);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the show failed: %s\n", program_name(), e.what());
        link.exit_status.store(1);
    }
    active = nullptr;
    link.show_done.store(true);
}
