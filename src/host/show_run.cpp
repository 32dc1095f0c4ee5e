// One run of the show for every host: the start, the grid's one call, the run to the end or the stop.
#include "host/show_run.h"

#include <mutex>

#include "host/command_line.h"
#include "host/reduced_flashing.h"
#include "machine/dos_screen.h"
#include "main/intro.h"
#include "music/music.h"

namespace {

// The index of the grid instant at or before t.
uint64_t grid_index(uint64_t t) {
    uint64_t j = static_cast<uint64_t>(static_cast<long double>(t) * static_cast<long double>(kRefreshHz) / 1e9L);
    while (j > 0 && frame_time(j, kRefreshHz) > t) --j;
    while (frame_time(j + 1, kRefreshHz) <= t) ++j;
    return j;
}

}  // namespace

uint64_t grid_at_or_before(uint64_t t) { return frame_time(grid_index(t), kRefreshHz); }

uint64_t grid_at_or_after(uint64_t t) {
    const uint64_t j = grid_index(t);
    return frame_time(frame_time(j, kRefreshHz) == t ? j : j + 1, kRefreshHz);
}

void grid_instant(const HostRun& run, uint64_t time, const VgaState& vga) {
    if (time >= run.limiter_from) reduced_flashing_instant(time, vga);
}

void start_run(const std::string& data_folder) {
    Machine& m = machine();
    m.data_folder = data_folder;
    machine_reset();
    reset_show();
    reduced_flashing_restart();
    std::lock_guard<std::mutex> lock(m.vga_mutex);
    build_dos_screen(m.vga, data_folder);
}

RunEnd run_to_end() {
    RunEnd end;
    try {
        end.exit_status = run_intro();
    } catch (const RunStop&) {
        end.stopped = true;
    }
    end.end_time = machine().now;
    return end;
}

std::vector<KeyPress> presses_before(const std::vector<KeyPress>& presses, uint64_t t) {
    std::vector<KeyPress> kept;
    for (const KeyPress& p : presses) {
        if (p.time < t) kept.push_back(p);
    }
    return kept;
}

void begin_run(HostRun& run, const std::string& data_folder, uint64_t replay_until, std::vector<KeyPress> replayed) {
    run.grid = FrameClock{};
    run.replay_until = replay_until;
    // A seek feeds the limiter only the frames its pictures at the target depend on.
    run.limiter_from = replay_until > 0 && replay_until != kNever ? reduced_flashing_feed_from(replay_until) : 0;
    run.replaying = replay_until > 0;
    run.presses = std::move(replayed);
    run.next_replayed = 0;
    run.replayed_count = run.presses.size();
    start_run(data_folder);
}

void press_key(HostRun& run, uint16_t code) {
    std::lock_guard<std::mutex> lock(run.incoming_mutex);
    run.incoming.push_back(code);
    run.any_incoming.store(true, std::memory_order_release);
}

RunPhase sync_run(HostRun& run, uint64_t at, const VgaState& vga) {
    sync_grid(run, at, vga);
    return sync_presses(run, at);
}

RunPhase sync_presses(HostRun& run, uint64_t at) {
    KeyBuffer& keys = machine().keys;
    while (run.next_replayed < run.replayed_count && run.presses[run.next_replayed].time <= at) {
        keys.push(run.presses[run.next_replayed].code);
        ++run.next_replayed;
    }
    RunPhase phase = RunPhase::Playing;
    if (run.replaying) {
        if (at < run.replay_until) return RunPhase::Replaying;
        run.replaying = false;
        phase = RunPhase::ReplayEnded;
    }
    if (run.any_incoming.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(run.incoming_mutex);
        for (uint16_t code : run.incoming) {
            // A press the full buffer drops never reached the show: it is not replayed either.
            if (keys.push(code)) run.presses.push_back(KeyPress{at, code});
        }
        run.incoming.clear();
        run.any_incoming.store(false, std::memory_order_relaxed);
    }
    return phase;
}

bool survey_trace(Survey& survey, const TraceEvent& e) {
    constexpr uint32_t kFinale = kSceneCount - 1;
    switch (e.kind) {
        case TraceKind::SceneStart:
            if (e.offset >= uint32_t(kSceneCount) || survey.scene_seen[e.offset]) return false;
            survey.scene_start[e.offset] = e.time;
            survey.scene_seen[e.offset] = true;
            survey.closing_armed = e.offset == kFinale;
            return true;
        case TraceKind::KeyTest:
            if (survey.scene_seen[kFinale]) survey.closing_armed = true;
            return false;
        case TraceKind::ScreenWrite:
            if (survey.closing_armed) {
                survey.closing = e.time;
                survey.closing_seen = true;
                survey.closing_armed = false;
            }
            return false;
        case TraceKind::Volume:
            // The first volume setting while the music plays follows the play call.
            if (!survey.music_played && music_is_playing()) {
                survey.music_played = true;
                survey.music_play = music_play_time_ns();
            }
            return false;
        default: return false;
    }
}

void begin_survey(Survey& survey, std::function<void(const TraceEvent&)>& saved_trace) {
    // A survey shows nothing: the reduced-flashing limiter sits it out.
    reduced_flashing_aside(true);
    Machine& m = machine();
    saved_trace = std::move(m.trace);
    m.trace = [&survey](const TraceEvent& e) { survey_trace(survey, e); };
}

void end_survey(Survey& survey, std::function<void(const TraceEvent&)>& saved_trace, const RunEnd& end) {
    machine().trace = std::move(saved_trace);
    reduced_flashing_aside(false);
    survey.length = end.end_time;
    survey.done = !end.stopped;
}

Survey survey_show(HostRun& run, const std::string& data_folder) {
    return survey_with([&] {
        begin_run(run, data_folder, kNever, {});
        return run_to_end();
    });
}

int scene_at(const Survey& survey, uint64_t t) {
    int scene = -1;
    for (int i = 0; i < kSceneCount; ++i) {
        if (survey.scene_seen[i] && survey.scene_start[i] <= t) scene = i;
    }
    return scene;
}

uint64_t scene_end(const Survey& survey, int scene) {
    for (int next = scene + 1; next < kSceneCount; ++next) {
        if (survey.scene_seen[next]) return survey.scene_start[next];
    }
    return survey.length;
}

uint64_t scene_step_target(const Survey& survey, uint64_t t, int step) {
    constexpr uint64_t kBackWithinNs = 2'000'000'000;
    const int scene = scene_at(survey, t);
    int to = scene + step;
    if (step < 0 && scene >= 0 && t - survey.scene_start[scene] >= kBackWithinNs) to = scene;
    if (to < 0) return 0;
    while (to < kSceneCount && !survey.scene_seen[to]) ++to;
    return to < kSceneCount ? survey.scene_start[to] : survey.length;
}

std::string scene_name_list() {
    std::string list;
    for (const char* name : kSceneNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

bool parse_when(const Survey& survey, const std::string& text, uint64_t& ns, std::string& reason) {
    const int scene = scene_number(text);
    uint64_t t = 0;
    if (scene >= 0) {
        if (!survey.scene_seen[scene]) {
            reason = "that scene does not run";
            return false;
        }
        t = survey.scene_start[scene];
    } else if (!parse_time(text, t)) {
        reason = text.find(':') != std::string::npos
                     ? "not minutes and seconds like 1:30 (the seconds from 00 to 59)"
                     : "neither seconds (like 12.5), minutes and seconds (like 1:30) nor a scene name";
        return false;
    } else if (t >= survey.length) {
        reason = "beyond the end of the show (" + std::to_string(survey.length / 1'000'000'000) + "." +
                 std::to_string(survey.length / 100'000'000 % 10) + " s)";
        return false;
    }
    ns = t;
    return true;
}
