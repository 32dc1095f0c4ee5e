// The player's state: requests in, runs and the display's text out.
#include "host/player/player.h"

#include <algorithm>
#include <cstdio>

#include "host/command_line.h"

namespace {

constexpr uint64_t kS = 1'000'000'000;
constexpr int kVolumeStep = 10;
constexpr int64_t kShownMs = 1500;        // the display stays this long after it last changed
constexpr int64_t kFadeMs = 300;          // and then fades out over this long
constexpr int64_t kSeekingAfterMs = 150;  // a seek whose picture is not there by then says so
constexpr int64_t kDoubleClickMs = 500;   // longer than any desktop's double-click time

uint64_t last_instant(const Player& p) { return p.survey.length > 0 ? grid_at_or_before(p.survey.length - 1) : 0; }

// Asks for a run replaying to `instant`, showing `asked` as the time it stands at.
void ask(Player& p, uint64_t asked, uint64_t instant, int64_t now_ms) {
    p.seek_pending = true;
    p.pending_asked = asked;
    p.pending_instant = instant;
    p.seek_ms = now_ms;
    p.status_ms = now_ms;
    p.step_pending = false;
    p.ended = false;
}

// The grid instant the picture shown belongs to.
uint64_t shown_instant(const Player& p) { return grid_at_or_before(player_base(p)); }

void step_back(Player& p, int64_t now_ms) {
    const uint64_t now = shown_instant(p);
    p.paused = true;
    const uint64_t before = now > 0 ? grid_at_or_before(now - 1) : 0;
    ask(p, before, before, now_ms);
}

void step_on(Player& p, int64_t now_ms) {
    if (!p.paused) {
        // Pausing holds the next frame of the grid: that is the step.
        player_set_paused(p, true, now_ms);
        return;
    }
    const uint64_t next = std::min(grid_at_or_after(shown_instant(p) + 1), last_instant(p));
    if (p.step_by_seek || p.seek_pending || p.replaying) {
        ask(p, next, next, now_ms);
        p.paused = true;
        return;
    }
    p.step_pending = true;
    p.step_instant = next;
    p.status_ms = now_ms;
}

void scene_step(Player& p, int step, int64_t now_ms) {
    const uint64_t to = scene_step_target(p.survey, player_base(p), step);
    if (to == 0 || to >= p.survey.length) {
        player_seek(p, to, now_ms);
        return;
    }
    const uint64_t instant = std::min(grid_at_or_after(to), last_instant(p));
    ask(p, instant, instant, now_ms);
}

void toggle_pause(Player& p, int64_t now_ms) { player_set_paused(p, !p.paused, now_ms); }

// The show stands at t, the time the run now playing counts from.
void stand_at(Player& p, uint64_t t) {
    p.run_asked = t;
    p.position = t;
}

std::string volume_text(const Player& p) { return p.muted ? "Muted" : "Volume " + std::to_string(p.volume) + "%"; }

float alpha_at(int64_t since_ms, int64_t now_ms) {
    if (since_ms == kNotYet) return 0;
    const int64_t age = now_ms - since_ms;
    if (age < kShownMs) return 1;
    if (age >= kShownMs + kFadeMs) return 0;
    return static_cast<float>(kShownMs + kFadeMs - age) / static_cast<float>(kFadeMs);
}

}  // namespace

void player_setup(Player& p, const PlayerSettings& settings) {
    p = Player{};
    p.from = settings.from;
    p.loop = settings.loop;
    p.step_by_seek = settings.step_by_seek;
    p.volume = std::clamp(settings.volume, 0, 100);
    p.muted = settings.muted;
    p.reduce_flashing = settings.reduce_flashing;
}

bool player_begin(Player& p, const Survey& survey, std::string& error) {
    p.survey = survey;
    uint64_t start = 0;
    if (!p.from.empty()) {
        std::string reason;
        if (!parse_when(survey, p.from, start, reason)) {
            error = "bad --from '" + p.from + "': " + reason;
            return false;
        }
    }
    p.begun = true;
    const int scene = scene_number(p.from);
    p.start = scene >= 0 ? std::min(grid_at_or_after(start), last_instant(p)) : start;
    p.start_instant = scene >= 0 ? p.start : grid_at_or_before(p.start);
    const int64_t status_ms = p.status_ms;
    ask(p, p.start, p.start_instant, kNotYet);
    p.status_ms = status_ms;
    p.position = p.start;
    return true;
}

PlayerEffect player_key(Player& p, const KeyInput& in, uint8_t host, int64_t now_ms) {
    const Action action = key_action(in.key, in.mods, host);
    // A held key repeats seeks, steps and the volume; what it switches it switches once.
    const bool once = !in.repeat;
    switch (action) {
        case Action::ToShow: return PlayerEffect::ToShow;
        case Action::Pause:
            if (once) toggle_pause(p, now_ms);
            break;
        case Action::Back5:
        case Action::Back10: {
            const uint64_t step = action == Action::Back5 ? 5 * kS : 10 * kS, base = player_base(p);
            player_seek(p, base > step ? base - step : 0, now_ms);
            break;
        }
        case Action::On5: player_seek(p, player_base(p) + 5 * kS, now_ms); break;
        case Action::On10: player_seek(p, player_base(p) + 10 * kS, now_ms); break;
        case Action::VolumeUp: player_set_volume(p, p.volume + kVolumeStep, now_ms); break;
        case Action::VolumeDown: player_set_volume(p, p.volume - kVolumeStep, now_ms); break;
        case Action::Mute:
            if (once) player_set_muted(p, !p.muted, now_ms);
            break;
        case Action::FullScreen: return once ? PlayerEffect::FullScreen : PlayerEffect::None;
        case Action::Escape:
            if (p.help) {
                p.help = false;
            } else if (in.fullscreen) {
                return PlayerEffect::LeaveFullScreen;
            } else {
                return PlayerEffect::ToShow;
            }
            break;
        case Action::Jump:
            if (once) player_seek(p, p.survey.length / 10 * static_cast<uint64_t>(std::clamp(in.digit, 0, 9)), now_ms);
            break;
        case Action::FrameBack: step_back(p, now_ms); break;
        case Action::FrameOn: step_on(p, now_ms); break;
        case Action::Start:
            if (once) player_seek(p, 0, now_ms);
            break;
        case Action::Closing:
            if (once) {
                const uint64_t instant = p.survey.closing_seen
                                             ? std::min(grid_at_or_after(p.survey.closing), last_instant(p))
                                             : last_instant(p);
                ask(p, instant, instant, now_ms);
            }
            break;
        case Action::ScenePrev: scene_step(p, -1, now_ms); break;
        case Action::SceneNext: scene_step(p, +1, now_ms); break;
        case Action::Quit: return once ? PlayerEffect::Quit : PlayerEffect::None;
        case Action::Screenshot: return once ? PlayerEffect::Screenshot : PlayerEffect::None;
        case Action::Help:
            if (once) p.help = !p.help;
            break;
        case Action::ReducedFlashing:
            if (once) player_set_reduced_flashing(p, !p.reduce_flashing, now_ms);
            break;
        case Action::Click:
            p.paused_before_click = p.paused;
            p.click_ms = now_ms;
            toggle_pause(p, now_ms);
            break;
        case Action::DoubleClick:
            if (p.click_ms != kNotYet && now_ms - p.click_ms <= kDoubleClickMs)
                player_set_paused(p, p.paused_before_click, now_ms);
            p.click_ms = kNotYet;
            return PlayerEffect::FullScreen;
        case Action::FocusNext: return PlayerEffect::FocusNext;
    }
    return PlayerEffect::None;
}

void player_seek(Player& p, uint64_t t, int64_t now_ms) {
    if (!p.begun) return;
    const uint64_t asked = p.survey.length > 0 ? std::min(t, p.survey.length - 1) : 0;
    ask(p, asked, grid_at_or_before(asked), now_ms);
}

void player_seek_scene(Player& p, int scene, int64_t now_ms) {
    if (!p.begun || scene < 0 || scene >= kSceneCount || !p.survey.scene_seen[scene]) return;
    const uint64_t instant = std::min(grid_at_or_after(p.survey.scene_start[scene]), last_instant(p));
    ask(p, instant, instant, now_ms);
}

void player_set_paused(Player& p, bool paused, int64_t now_ms) {
    if (p.ended) return;
    p.paused = paused;
    p.step_pending = false;
    p.status_ms = now_ms;
}

void player_set_volume(Player& p, int volume, int64_t now_ms) {
    p.volume = std::clamp(volume, 0, 100);
    p.muted = false;
    player_notice(p, volume_text(p), now_ms);
}

void player_set_muted(Player& p, bool muted, int64_t now_ms) {
    p.muted = muted;
    player_notice(p, volume_text(p), now_ms);
}

void player_set_reduced_flashing(Player& p, bool on, int64_t now_ms) {
    p.reduce_flashing = on;
    player_notice(p, on ? "Reduced flashing on" : "Reduced flashing off", now_ms);
}

void player_notice(Player& p, const std::string& text, int64_t now_ms) {
    p.notice = text;
    p.notice_ms = now_ms;
}

uint64_t player_base(const Player& p) {
    if (p.seek_pending) return p.pending_asked;
    if (p.replaying) return p.replay_asked;
    if (p.step_pending) return p.step_instant;
    return p.position;
}

bool player_take_seek(Player& p, uint64_t& instant) {
    if (!p.seek_pending) return false;
    p.seek_pending = false;
    p.replaying = true;
    p.replay_asked = p.pending_asked;
    p.replay_instant = p.pending_instant;
    p.position = p.replay_asked;
    instant = p.replay_instant;
    return true;
}

void player_settled(Player& p) {
    if (!p.replaying) return;
    p.replaying = false;
    stand_at(p, p.replay_asked);
}

void player_at(Player& p, uint64_t machine_time) {
    if (p.replaying || !p.begun) return;
    p.position = std::min(std::max(machine_time, p.run_asked), p.survey.length);
}

void player_stepped(Player& p) {
    if (!p.step_pending) return;
    p.step_pending = false;
    stand_at(p, p.step_instant);
}

bool player_ended(Player& p, int64_t now_ms) {
    p.replaying = false;
    p.step_pending = false;
    if (p.seek_pending) return true;
    if (p.loop) {
        ask(p, p.start, p.start_instant, now_ms);
        p.status_ms = kNotYet;
        return true;
    }
    p.ended = true;
    p.paused = false;
    p.position = p.survey.length;
    return false;
}

std::string clock_text(uint64_t ns) {
    const uint64_t tenths = ns / 100'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string minutes_text(uint64_t ns) {
    const uint64_t seconds = ns / 1'000'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string position_text(const Player& p) {
    return clock_text(std::min(player_base(p), p.survey.length)) + " / " + clock_text(p.survey.length);
}

std::string scene_text(const Player& p, uint64_t t) {
    const int scene = scene_at(p.survey, t);
    if (scene < 0) return "the start-up";
    return std::string(kSceneNames[scene]) + " (" + std::to_string(scene + 1) + " of " + std::to_string(kSceneCount) +
           ")";
}

PlayerDisplay player_display(const Player& p, int64_t now_ms) {
    PlayerDisplay d;
    if (!p.begun) return d;
    const bool seeking = p.seek_pending || p.replaying;
    d.status_alpha = seeking ? 1 : alpha_at(p.status_ms, now_ms);
    if (d.status_alpha > 0) {
        d.pause_mark = p.paused;
        d.status = position_text(p) + "  " + scene_text(p, player_base(p));
        if (seeking && p.seek_ms != kNotYet && now_ms - p.seek_ms >= kSeekingAfterMs) d.status += "  seeking...";
    }
    d.notice_alpha = p.notice.empty() ? 0 : alpha_at(p.notice_ms, now_ms);
    if (d.notice_alpha > 0) d.notice = p.notice;
    return d;
}

PlayerHelp player_help(const Player& p, uint8_t host, KeyText text) {
    PlayerHelp help;
    if (p.begun) {
        help.head.push_back(position_text(p) + (p.paused ? "  paused" : ""));
        help.head.push_back(scene_text(p, player_base(p)));
    }
    help.head.push_back(volume_text(p) + (p.reduce_flashing ? ", reduced flashing" : ""));
    for (const KeyRow* row : rows_for(host))
        help.rows.emplace_back(row_keys(*row, host, text), row_help(*row, host, text));
    return help;
}
