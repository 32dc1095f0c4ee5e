// The Player on a made-up survey and a fake clock: what each key does, how seeks coalesce and
// land on the grid, and that the position never leaves the show.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/player/player.h"

namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000 * kMs;

// Ten scenes ten seconds apart from 5 s on, the closing 3 s before the end at 110 s.
Survey made_up_survey() {
    Survey s;
    for (int i = 0; i < kSceneCount; ++i) {
        s.scene_start[i] = 5 * kS + static_cast<uint64_t>(i) * 10 * kS + 123;
        s.scene_seen[i] = true;
    }
    s.closing = 107 * kS + 5;
    s.closing_seen = true;
    s.length = 110 * kS;
    s.done = true;
    return s;
}

KeyInput key(Key k, uint8_t mods = 0) {
    KeyInput in;
    in.key = k;
    in.mods = mods;
    return in;
}

KeyInput digit(int d) {
    KeyInput in = key(Key::Digit);
    in.digit = d;
    return in;
}

// A player whose show stands at `t`, playing: its first run taken and settled there.
Player standing_at(uint64_t t, const PlayerSettings& settings = {}) {
    Player p;
    player_setup(p, settings);
    std::string error;
    EXPECT_TRUE(player_begin(p, made_up_survey(), error)) << error;
    uint64_t instant = 0;
    EXPECT_TRUE(player_take_seek(p, instant));
    player_settled(p);
    player_at(p, t);
    return p;
}

}  // namespace

TEST(Player, BeginsWithASeekToWhereTheShowStarts) {
    struct Case {
        const char* from;
        uint64_t position, instant;
    };
    const Survey s = made_up_survey();
    const Case cases[] = {
        {"", 0, 0},
        {"35", 35 * kS, grid_at_or_before(35 * kS)},
        {"flame-title", grid_at_or_after(s.scene_start[4]), grid_at_or_after(s.scene_start[4])},
    };
    for (const Case& c : cases) {
        Player p;
        PlayerSettings settings;
        settings.from = c.from;
        player_setup(p, settings);
        std::string error;
        ASSERT_TRUE(player_begin(p, s, error)) << c.from << ": " << error;
        EXPECT_EQ(p.position, c.position) << c.from;
        uint64_t instant = 1;
        ASSERT_TRUE(player_take_seek(p, instant));
        EXPECT_EQ(instant, c.instant) << c.from;
        EXPECT_FALSE(player_take_seek(p, instant)) << "one seek is taken once";
    }
    Player p;
    PlayerSettings settings;
    std::string error;
    for (const char* bad : {"plasma", "200", "1:75"}) {
        settings.from = bad;
        player_setup(p, settings);
        EXPECT_FALSE(player_begin(p, s, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(Player, EachSeekKeyAsksForTheGridFrameAtOrBeforeItsTarget) {
    const Survey s = made_up_survey();
    struct Case {
        const char* what;
        uint64_t from;
        KeyInput input;
        uint64_t asked;    // the time the display shows
        uint64_t instant;  // the grid instant the replay goes to
    };
    const uint64_t scene4 = grid_at_or_after(s.scene_start[4]), scene5 = grid_at_or_after(s.scene_start[5]);
    const uint64_t last = grid_at_or_before(s.length - 1);
    const Case cases[] = {
        {"right", 30 * kS, key(Key::Right), 35 * kS, grid_at_or_before(35 * kS)},
        {"left", 30 * kS, key(Key::Left), 25 * kS, grid_at_or_before(25 * kS)},
        {"left near the start", 3 * kS, key(Key::Left), 0, 0},
        {"right near the end", 108 * kS, key(Key::Right), s.length - 1, last},
        {"l", 30 * kS, key(Key::L), 40 * kS, grid_at_or_before(40 * kS)},
        {"j", 30 * kS, key(Key::J), 20 * kS, grid_at_or_before(20 * kS)},
        {"3", 70 * kS, digit(3), 33 * kS, grid_at_or_before(33 * kS)},
        {"0", 70 * kS, digit(0), 0, 0},
        {"Home", 70 * kS, key(Key::Home), 0, 0},
        {"End: the closing's first frame", 10 * kS, key(Key::End), grid_at_or_after(s.closing),
         grid_at_or_after(s.closing)},
        {"Page Down", s.scene_start[4] + kS, key(Key::PageDown), scene5, scene5},
        {"Page Up later in a scene", s.scene_start[4] + 5 * kS, key(Key::PageUp), scene4, scene4},
        {"Page Down in the last scene", s.scene_start[9] + kS, key(Key::PageDown), s.length - 1, last},
    };
    for (const Case& c : cases) {
        Player p = standing_at(c.from);
        EXPECT_EQ(player_key(p, c.input, kWindow, 1000), PlayerEffect::None) << c.what;
        ASSERT_TRUE(p.seek_pending) << c.what;
        EXPECT_EQ(p.pending_asked, c.asked) << c.what;
        EXPECT_EQ(p.pending_instant, c.instant) << c.what;
        EXPECT_LE(p.pending_instant, p.pending_asked) << c.what;
        // Taken, it is the position until the run plays on past it.
        uint64_t instant = 0;
        ASSERT_TRUE(player_take_seek(p, instant));
        player_settled(p);
        player_at(p, instant);
        EXPECT_EQ(p.position, c.asked) << c.what;
        player_at(p, c.asked + 20 * kMs);
        EXPECT_EQ(p.position, std::min(c.asked + 20 * kMs, s.length)) << c.what;
    }
}

TEST(Player, SeeksCountFromTheLatestTargetAskedFor) {
    Player p = standing_at(30 * kS);
    player_key(p, key(Key::Right), kWindow, 0);
    player_key(p, key(Key::Right), kWindow, 10);
    EXPECT_EQ(p.pending_asked, 40 * kS);
    uint64_t instant = 0;
    ASSERT_TRUE(player_take_seek(p, instant));
    // While the run replays there, the next one counts from its target too.
    player_at(p, 31 * kS);
    player_key(p, key(Key::Right), kWindow, 20);
    EXPECT_EQ(p.pending_asked, 45 * kS);
    EXPECT_EQ(player_base(p), 45 * kS);
}

TEST(Player, PauseVolumeMuteHelpAndReducedFlashing) {
    Player p = standing_at(20 * kS);
    // Space and k pause; a held key's repeats switch nothing.
    player_key(p, key(Key::Space), kWindow, 0);
    EXPECT_TRUE(p.paused);
    KeyInput held = key(Key::K);
    held.repeat = true;
    player_key(p, held, kWindow, 10);
    EXPECT_TRUE(p.paused);
    player_key(p, key(Key::K), kWindow, 20);
    EXPECT_FALSE(p.paused);
    // The volume in steps of 10 within 0..100, ↑ and + alike; a change unmutes.
    for (int i = 0; i < 3; ++i) player_key(p, key(Key::Up), kWindow, 30);
    EXPECT_EQ(p.volume, 100);
    for (int i = 0; i < 4; ++i) player_key(p, key(i % 2 ? Key::Down : Key::Minus), kWindow, 40);
    EXPECT_EQ(p.volume, 60);
    player_key(p, key(Key::M), kWindow, 50);
    EXPECT_TRUE(p.muted);
    EXPECT_EQ(player_display(p, 60).notice, "Muted");
    player_key(p, key(Key::Plus), kWindow, 70);
    EXPECT_FALSE(p.muted);
    EXPECT_EQ(p.volume, 70);
    EXPECT_EQ(player_display(p, 80).notice, "Volume 70%");
    for (int i = 0; i < 9; ++i) player_key(p, key(Key::WheelDown), kWindow, 90);
    EXPECT_EQ(p.volume, 0);
    // h and ? show the help, Esc hides it; R switches reduced flashing.
    player_key(p, key(Key::Question), kWindow, 100);
    EXPECT_TRUE(p.help);
    EXPECT_EQ(player_key(p, key(Key::Escape), kWindow, 110), PlayerEffect::None);
    EXPECT_FALSE(p.help);
    player_key(p, key(Key::R), kWindow, 120);
    EXPECT_TRUE(p.reduce_flashing);
    EXPECT_EQ(player_display(p, 130).notice, "Reduced flashing on");
}

TEST(Player, WhatItLeavesToTheHost) {
    struct Case {
        const char* what;
        KeyInput input;
        uint8_t host;
        PlayerEffect effect;
    };
    KeyInput esc_full = key(Key::Escape);
    esc_full.fullscreen = true;
    const Case cases[] = {
        {"a letter the table lacks", key(Key::Other), kWindow, PlayerEffect::ToShow},
        {"Esc, neither help nor full screen", key(Key::Escape), kWindow, PlayerEffect::ToShow},
        {"Esc in full screen", esc_full, kWindow, PlayerEffect::LeaveFullScreen},
        {"f", key(Key::F), kPage, PlayerEffect::FullScreen},
        {"F11", key(Key::F11), kWindow, PlayerEffect::FullScreen},
        {"F11 on the page is the browser's", key(Key::F11), kPage, PlayerEffect::ToShow},
        {"Alt+Enter", key(Key::Enter, kAlt), kPage, PlayerEffect::FullScreen},
        {"Enter alone goes to the show", key(Key::Enter), kWindow, PlayerEffect::ToShow},
        {"q", key(Key::Q), kWindow, PlayerEffect::Quit},
        {"Alt+F4", key(Key::F4, kAlt), kWindow, PlayerEffect::Quit},
        {"q on the page goes to the show", key(Key::Q), kPage, PlayerEffect::ToShow},
        {"s", key(Key::S), kWindow, PlayerEffect::Screenshot},
        {"F12", key(Key::F12), kWindow, PlayerEffect::Screenshot},
        {"Ctrl+k is not k", key(Key::K, kCtrl), kWindow, PlayerEffect::ToShow},
        {"Shift+k is k", key(Key::K, kShift), kWindow, PlayerEffect::None},
        {"Tab in the window goes to the show", key(Key::Tab), kWindow, PlayerEffect::ToShow},
        {"Tab on the page moves the focus", key(Key::Tab), kPage, PlayerEffect::FocusNext},
    };
    for (const Case& c : cases) {
        Player p = standing_at(20 * kS);
        EXPECT_EQ(player_key(p, c.input, c.host, 0), c.effect) << c.what;
    }
}

TEST(Player, AClickPausesAndADoubleClickKeepsThePauseAsItWas) {
    for (const bool paused : {false, true}) {
        Player p = standing_at(20 * kS);
        player_set_paused(p, paused, 0);
        player_key(p, key(Key::Click), kWindow, 1000);
        EXPECT_NE(p.paused, paused);
        EXPECT_EQ(player_key(p, key(Key::DoubleClick), kWindow, 1200), PlayerEffect::FullScreen);
        EXPECT_EQ(p.paused, paused);
        // A second click long after is a click of its own.
        player_key(p, key(Key::Click), kWindow, 5000);
        EXPECT_NE(p.paused, paused);
    }
}

TEST(Player, FramesStepOnTheGrid) {
    const uint64_t period = frame_time(1, kRefreshHz);
    Player p = standing_at(frame_time(1000, kRefreshHz) + 3 * kMs);
    // Playing, a frame on pauses: the pause holds the next frame.
    player_key(p, key(Key::Period), kWindow, 0);
    EXPECT_TRUE(p.paused);
    EXPECT_FALSE(p.step_pending);
    player_at(p, frame_time(1001, kRefreshHz) + 10);
    // Paused, it asks the host to stand at the next instant.
    player_key(p, key(Key::Period), kWindow, 10);
    ASSERT_TRUE(p.step_pending);
    EXPECT_EQ(p.step_instant, frame_time(1002, kRefreshHz));
    player_stepped(p);
    EXPECT_EQ(p.position, frame_time(1002, kRefreshHz));
    // A frame back is a seek to the instant before, and stays paused.
    player_key(p, key(Key::Comma), kWindow, 20);
    ASSERT_TRUE(p.seek_pending);
    EXPECT_EQ(p.pending_instant, frame_time(1001, kRefreshHz));
    EXPECT_TRUE(p.paused);
    EXPECT_LT(frame_time(1002, kRefreshHz) - p.pending_instant, period + 1);
    // Where a frame on cannot be a step (the page), it is a seek.
    PlayerSettings page;
    page.step_by_seek = true;
    Player q = standing_at(frame_time(500, kRefreshHz), page);
    player_set_paused(q, true, 0);
    player_key(q, key(Key::Period), kPage, 10);
    ASSERT_TRUE(q.seek_pending);
    EXPECT_EQ(q.pending_instant, frame_time(501, kRefreshHz));
}

// A burst of 1,000 seeks while a replay takes 400 ms: on a host that waits for the replay in
// flight, the burst costs that replay and one more, which lands where the last press asked.
TEST(Player, ABurstOfSeeksCostsTheReplayInFlightAndOneMore) {
    Player p = standing_at(10 * kS);
    int runs = 0;
    int64_t replay_ends = -1;
    uint64_t last_instant = 0;
    for (int64_t ms = 0; ms < 3000; ++ms) {
        if (ms < 1000) player_key(p, key(ms % 3 == 2 ? Key::Left : Key::Right), kPage, ms);
        if (replay_ends >= 0 && ms >= replay_ends) {
            player_settled(p);
            replay_ends = -1;
        }
        uint64_t instant = 0;
        if (replay_ends < 0 && player_take_seek(p, instant)) {
            ++runs;
            last_instant = instant;
            replay_ends = ms + 400;
        }
        ASSERT_LE(p.position, p.survey.length);
    }
    // 667 presses of → and 333 of ←, from 10 s: clamped at the end on the way.
    EXPECT_LE(runs, 1000 / 400 + 2) << "each replay in flight is followed by one more, not by every request";
    EXPECT_FALSE(p.seek_pending);
    EXPECT_FALSE(p.replaying);
    uint64_t expected = 10 * kS;
    for (int i = 0; i < 1000; ++i) {
        expected =
            i % 3 == 2 ? (expected > 5 * kS ? expected - 5 * kS : 0) : std::min(expected + 5 * kS, p.survey.length - 1);
    }
    EXPECT_EQ(p.position, expected);
    EXPECT_EQ(last_instant, grid_at_or_before(expected));
}

TEST(Player, ThePositionAndTheTimeShownStayWithinTheShowUnderAnyRequests) {
    const Key keys[] = {Key::Space,  Key::Left,     Key::Right,  Key::J,           Key::L,
                        Key::Digit,  Key::Comma,    Key::Period, Key::Home,        Key::End,
                        Key::PageUp, Key::PageDown, Key::Click,  Key::DoubleClick, Key::Up};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        PlayerSettings settings;
        settings.loop = round % 2 == 1;
        Player p = standing_at(0, settings);
        uint64_t machine = 0;
        bool in_flight = false;
        for (int64_t ms = 0; ms < 2000; ++ms) {
            switch (random() % 6) {
                case 0: {
                    KeyInput in = key(keys[random() % std::size(keys)]);
                    in.digit = static_cast<int>(random() % 10);
                    player_key(p, in, kWindow, ms);
                    break;
                }
                case 1:
                    if (uint64_t instant = 0; player_take_seek(p, instant)) {
                        machine = instant;
                        in_flight = true;
                    }
                    break;
                case 2:
                    if (in_flight) player_settled(p);
                    in_flight = false;
                    break;
                case 3:
                    // The run plays on, past the end at times, as a run with presses never does.
                    machine += random() % (3 * kS);
                    player_at(p, machine);
                    break;
                case 4:
                    if (p.step_pending) player_stepped(p);
                    break;
                case 5:
                    if (machine >= p.survey.length && !in_flight) {
                        player_ended(p, ms);
                        machine = 0;
                    }
                    break;
            }
            ASSERT_LE(p.position, p.survey.length);
            ASSERT_LE(player_base(p), p.survey.length);
            const std::string shown = position_text(p);
            ASSERT_LE(shown.substr(0, shown.find(' ')).size(), 6u) << shown;
            ASSERT_LE(shown.substr(0, shown.find(' ')), clock_text(p.survey.length)) << shown;
        }
    }
}

TEST(Player, TheDisplayShowsAPauseOrASeekAndFadesAfterASecondAndAHalf) {
    Player p = standing_at(20 * kS);
    EXPECT_EQ(player_display(p, 0).status_alpha, 0);
    player_key(p, key(Key::Space), kWindow, 1000);
    PlayerDisplay d = player_display(p, 1100);
    EXPECT_TRUE(d.pause_mark);
    EXPECT_EQ(d.status, "0:20.0 / 1:50.0  wave-curtain (2 of 10)");
    EXPECT_EQ(d.status_alpha, 1);
    EXPECT_GT(player_display(p, 2600).status_alpha, 0);
    EXPECT_LT(player_display(p, 2600).status_alpha, 1);
    EXPECT_EQ(player_display(p, 2900).status_alpha, 0);
    // A seek: the target's time and scene at once, "seeking..." once it takes 0.15 s, as long
    // as it takes; then the time as it fades.
    player_key(p, key(Key::PageDown), kWindow, 5000);
    d = player_display(p, 5000);
    EXPECT_EQ(d.status.find("seeking"), std::string::npos);
    EXPECT_NE(d.status.find("close-in (3 of 10)"), std::string::npos) << d.status;
    uint64_t instant = 0;
    ASSERT_TRUE(player_take_seek(p, instant));
    EXPECT_NE(player_display(p, 5150).status.find("seeking..."), std::string::npos);
    EXPECT_EQ(player_display(p, 9000).status_alpha, 1) << "a seek in flight stays on the display";
    player_settled(p);
    p.status_ms = 9000;
    EXPECT_EQ(player_display(p, 9100).status.find("seeking"), std::string::npos);
    EXPECT_EQ(player_display(p, 11000).status_alpha, 0);
}

TEST(Player, LoopingAsksForTheStartAgain) {
    PlayerSettings settings;
    settings.from = "17.5";
    settings.loop = true;
    Player p = standing_at(0, settings);
    player_at(p, 110 * kS);
    EXPECT_TRUE(player_ended(p, 0));
    uint64_t instant = 0;
    ASSERT_TRUE(player_take_seek(p, instant));
    EXPECT_EQ(instant, grid_at_or_before(17'500 * kMs));
    settings.loop = false;
    Player q = standing_at(0, settings);
    EXPECT_FALSE(player_ended(q, 0));
    EXPECT_TRUE(q.ended);
    EXPECT_EQ(q.position, q.survey.length);
}
