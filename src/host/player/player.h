// The player under every host: where the show stands, pause, seeks that coalesce, frame steps,
// loop, volume and mute, reduced flashing, the help, and the text of the on-screen display.
// Plain state and free functions: no threads, no clock of its own (every call that needs the
// time is given it in milliseconds), nothing of SDL or the browser.
//
// A host drives the shared run (host/show_run.h) from it:
//   1. player_setup with the settings, at once (keys may come before the survey is done);
//      after the survey, player_begin, which asks for the first run (a seek to the start);
//   2. whenever it can start a run, player_take_seek gives the instant to replay to, and the
//      host begins a run replaying there (the presses before it kept); when that run has
//      replayed to it, player_settled;
//   3. while a run plays, player_at with the machine time of the picture shown;
//   4. a run that ends by itself: player_ended, which asks for the next one when looping;
//   5. keys and clicks: player_key, which does what is the player's and says what is left to
//      the host (full screen, a screenshot, quit, or the key for the show).
// Every seek lands on the 70.0863 Hz grid: a time on the grid frame at or before it, a scene
// on its first frame; requests coalesce, the latest wins, so a burst of them costs at most
// the replay in flight and one more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/player/keys.h"
#include "host/show_run.h"

struct PlayerSettings {
    std::string from;  // seconds or a scene name; empty: the start
    bool loop = false;
    int volume = 100;  // 0..100
    bool muted = false;
    bool reduce_flashing = false;
    bool step_by_seek = false;  // a frame on is a seek too (the page)
};

constexpr int64_t kNotYet = INT64_MIN;

struct Player {
    Survey survey;
    bool begun = false;
    std::string from;
    bool loop = false;
    bool step_by_seek = false;
    uint64_t start = 0;  // where the show starts and loops from, as asked
    uint64_t start_instant = 0;
    // Where the show stands: the time of the picture shown. While it stands on a seek's frame,
    // the time that seek asked for (the frame is the one at or before it).
    uint64_t position = 0;
    uint64_t run_asked = 0;  // the time asked for by the seek the running run came from
    bool paused = false;
    bool ended = false;  // the show played to its end and stopped
    // The latest seek not yet handed to a run, and the one a run replays to.
    bool seek_pending = false;
    uint64_t pending_asked = 0, pending_instant = 0;
    bool replaying = false;
    uint64_t replay_asked = 0, replay_instant = 0;
    int64_t seek_ms = kNotYet;  // when the seek being made was asked for
    // A frame on while paused: the grid instant the show is to stand at next.
    bool step_pending = false;
    uint64_t step_instant = 0;
    int volume = 100;
    bool muted = false;
    bool reduce_flashing = false;
    bool help = false;
    // A double-click undoes the pause of the click before it.
    bool paused_before_click = false;
    int64_t click_ms = kNotYet;
    // The on-screen display: the position line since a pause or a seek, a notice.
    int64_t status_ms = kNotYet;
    std::string notice;
    int64_t notice_ms = kNotYet;
};

// What a key leaves to the host.
enum class PlayerEffect : uint8_t { None, ToShow, FullScreen, LeaveFullScreen, Quit, Screenshot, FocusNext };

// A key or a mouse gesture as the host saw it.
struct KeyInput {
    Key key = Key::None;
    uint8_t mods = 0;
    int digit = 0;  // for Key::Digit
    bool repeat = false;
    bool fullscreen = false;  // the host is in full screen now
};

// The player with its settings, before the show is surveyed.
void player_setup(Player& p, const PlayerSettings& settings);
// The show surveyed: a seek to the start asked for. False, with the reason, when the settings'
// `from` is neither a time within the show nor a scene's name.
bool player_begin(Player& p, const Survey& survey, std::string& error);

// The key in a host (kWindow or kPage) at now_ms: done when it is the player's, or left to the
// host.
PlayerEffect player_key(Player& p, const KeyInput& input, uint8_t host, int64_t now_ms);

// The requests a key makes, for hosts with buttons and sliders of their own.
void player_seek(Player& p, uint64_t t, int64_t now_ms);  // to a time (clamped into the show)
void player_seek_scene(Player& p, int scene, int64_t now_ms);
void player_set_paused(Player& p, bool paused, int64_t now_ms);
void player_set_volume(Player& p, int volume, int64_t now_ms);
void player_set_muted(Player& p, bool muted, int64_t now_ms);
void player_set_reduced_flashing(Player& p, bool on, int64_t now_ms);
// A line of the host's own on the display ("Saved intro-shot-001.png").
void player_notice(Player& p, const std::string& text, int64_t now_ms);

// What a relative seek counts from: the latest target asked for, or the position.
uint64_t player_base(const Player& p);

// The host starts a run: true with the grid instant it replays to (0: a straight run) when a
// seek is waiting; the seek is then the one in flight.
bool player_take_seek(Player& p, uint64_t& instant);
// The run has replayed to the instant taken last: its picture is there.
void player_settled(Player& p);
// The machine time of the picture the running run shows.
void player_at(Player& p, uint64_t machine_time);
// The host made the frame step: the show stands at p.step_instant.
void player_stepped(Player& p);
// The run played to the show's end: again from the start when looping (true), else ended.
bool player_ended(Player& p, int64_t now_ms);

// "2:05.3": minutes, seconds and tenths, rounded down.
std::string clock_text(uint64_t ns);
// "2:05": minutes and whole seconds, rounded down.
std::string minutes_text(uint64_t ns);
// "1:23.4 / 2:22.3".
std::string position_text(const Player& p);
// "flame-title (5 of 10)", "the start-up" before the first scene.
std::string scene_text(const Player& p, uint64_t t);

// The on-screen display at now_ms, in ASCII: the position line (on a pause, with its mark; on
// a seek, the target's time and scene, and "seeking..." once it takes long), the notice, and
// how much of it is left to see (1 shown, fading towards 0, 0 gone).
struct PlayerDisplay {
    bool pause_mark = false;
    std::string status;
    std::string notice;
    float status_alpha = 0;
    float notice_alpha = 0;
};
PlayerDisplay player_display(const Player& p, int64_t now_ms);

// The help in a host: where the show stands, then every row of its keys, in `text`'s encoding.
struct PlayerHelp {
    std::vector<std::string> head;
    std::vector<std::pair<std::string, std::string>> rows;  // keys, what they do
};
PlayerHelp player_help(const Player& p, uint8_t host, KeyText text);
