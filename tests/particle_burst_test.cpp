// The particle burst: particle moves and rebirths, the angles handed out, pixels off the screen, phases and fade.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "machine/machine.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

constexpr uint32_t at(int32_t x, int32_t y) { return static_cast<uint32_t>(y * 320 + x); }

// A generator state whose next value, taken mod 360, is the wanted sine index.
uint32_t state_giving_sine_index(uint32_t index) {
    for (uint32_t s = 0;; ++s) {
        const uint32_t next = s * 1103515245u + 12345u;
        if (((next >> 16) & 0x7FFF) % 360 == index) return s;
    }
}

std::vector<TraceEvent> screen_writes(const std::vector<TraceEvent>& events) {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::ScreenWrite) out.push_back(e);
    }
    return out;
}

TEST(ParticleBurst, ParticleAtTheEdgesLivesOrIsReborn) {
    // Angle 45 keeps the row at 100 (t = 0); sine index 0 keeps the column at 160.
    const struct {
        const char* what;
        int32_t angle, radius;
        uint32_t sine_index;
        int32_t x, y;
        bool reborn;
    } cases[] = {
        {"x = 1", 45, 161, 270, 1, 100, false},    {"x = 0", 45, 162, 270, 0, 100, true},
        {"x = 317", 45, 159, 90, 317, 100, false}, {"x = 318", 45, 160, 90, 318, 100, true},
        {"y = 1", 0, 100, 0, 160, 1, false},       {"y = 0", 0, 101, 0, 160, 0, true},
        {"y = 197", 90, 164, 0, 160, 197, false},  {"y = 198", 90, 166, 0, 160, 198, true},
    };
    for (const auto& c : cases) {
        fresh_machine();
        next_particle_angle = 200;
        Particle p{150, 90, 17, c.angle, c.radius};
        machine().vga.memory[at(150, 90)] = 9;
        machine().vga.memory[at(c.x, c.y)] = 99;
        set_random_state(state_giving_sine_index(c.sine_index));

        move_particle(p);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
        EXPECT_EQ(machine().vga.memory[at(150, 90)], 0) << c.what;
        if (!c.reborn) {
            EXPECT_EQ(p.radius, c.radius + 1) << c.what;
            EXPECT_EQ(p.angle, c.angle) << c.what;
            EXPECT_EQ(machine().vga.memory[at(c.x, c.y)], 17) << c.what;
            EXPECT_EQ(p.colour, 18) << c.what;
            continue;
        }
        // Colour 0 is drawn where the test failed; the next move erases it once more and
        // starts at the centre with colour 1.
        EXPECT_EQ(p.radius, 0) << c.what;
        EXPECT_EQ(p.angle, 200) << c.what;
        EXPECT_EQ(next_particle_angle, 201) << c.what;
        EXPECT_EQ(machine().vga.memory[at(c.x, c.y)], 0) << c.what;
        EXPECT_EQ(p.colour, 1) << c.what;

        machine().vga.memory[at(c.x, c.y)] = 99;
        const SceneRecord r = record_scene([&] { move_particle(p); });
        const std::vector<TraceEvent> writes = screen_writes(r.events);
        ASSERT_EQ(writes.size(), 2u) << c.what;
        EXPECT_EQ(writes[0].offset, at(c.x, c.y)) << c.what;
        EXPECT_EQ(writes[1].offset, at(160, 100)) << c.what;
        EXPECT_EQ(machine().vga.memory[at(c.x, c.y)], 0) << c.what;
        EXPECT_EQ(machine().vga.memory[at(160, 100)], 1) << c.what;
        EXPECT_EQ(p.radius, 1) << c.what;
        EXPECT_EQ(p.colour, 2) << c.what;
    }
}

TEST(ParticleBurst, FirstMoveErasesOriginAndDrawsCentreBlack) {
    fresh_machine();
    machine().vga.memory[0] = 77;
    machine().vga.memory[at(160, 100)] = 55;
    respawn_particle(particles[0]);
    const SceneRecord r = record_scene([] { move_particle(particles[0]); });
    const std::vector<TraceEvent> writes = screen_writes(r.events);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].offset, 0u);
    EXPECT_EQ(writes[1].offset, at(160, 100));
    EXPECT_EQ(machine().vga.memory[0], 0);
    EXPECT_EQ(machine().vga.memory[at(160, 100)], 0);
    EXPECT_EQ(particles[0].colour, 1);
    EXPECT_EQ(particles[0].radius, 1);
}

TEST(ParticleBurst, AnglesAreHandedOutInOrderAndWrapAfter359) {
    fresh_machine();
    Particle p{};
    for (int32_t i = 0; i < 360; ++i) {
        respawn_particle(p);
        ASSERT_EQ(p.angle, i);
    }
    EXPECT_EQ(next_particle_angle, 0);
    respawn_particle(p);
    EXPECT_EQ(p.angle, 0);
    EXPECT_EQ(next_particle_angle, 1);
}

TEST(ParticleBurst, PixelsOutsideTheScreenAreDropped) {
    fresh_machine();
    const SceneRecord r = record_scene([] {
        put_screen_pixel(-1, 0, 5);   // before the screen
        put_screen_pixel(0, 200, 5);  // offset 64,000
        put_screen_pixel(-1, 1, 6);   // wraps to the end of row 0
        put_screen_pixel(320, 0, 7);  // wraps to the start of row 1
    });
    const std::vector<TraceEvent> writes = screen_writes(r.events);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(machine().vga.memory[319], 6);
    EXPECT_EQ(machine().vga.memory[320], 7);
    EXPECT_EQ(machine().vga.memory[64000], 0);
}

TEST(ParticleBurst, PhasesRampsAndFade) {
    fresh_machine();
    for (int16_t i = 192; i < 256; ++i) palette.set_entry(i, 30, 20, 10);
    std::vector<int32_t> birth_angles;
    int32_t angle_counter_after_birth = -1;
    // Watches the birth phase: the i-th wait comes right after particle i is born.
    const SceneRecord r = record_scene([&] {
        std::function<void(const TraceEvent&)> inner = machine().trace;
        machine().trace = [&](const TraceEvent& e) {
            if (e.kind == TraceKind::Delay && birth_angles.size() < 128) {
                birth_angles.push_back(particles[birth_angles.size()].angle);
            }
            if (e.kind == TraceKind::TickStore) angle_counter_after_birth = next_particle_angle;
            inner(e);
        };
        run_particle_burst();
    });
    const std::vector<TraceEvent>& ev = r.events;
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().kind, TraceKind::ScreenWrite);
    EXPECT_EQ(ev.front().count, 64000u);
    EXPECT_EQ(ev.back().kind, TraceKind::ScreenWrite);
    EXPECT_EQ(ev.back().count, 64000u);

    // The three ramps, in order, before anything else is written.
    ASSERT_GE(r.dac.size(), 192u);
    for (int i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        const uint8_t w = static_cast<uint8_t>(63 - i);
        const SceneRecord::Dac& grey = r.dac[size_t(i)];
        const SceneRecord::Dac& down = r.dac[size_t(64 + i)];
        const SceneRecord::Dac& up = r.dac[size_t(128 + i)];
        EXPECT_EQ(grey.index, i);
        EXPECT_EQ((std::vector<uint8_t>{grey.r, grey.g, grey.b}), (std::vector<uint8_t>{v, v, v}));
        EXPECT_EQ(down.index, 64 + i);
        EXPECT_EQ((std::vector<uint8_t>{down.r, down.g, down.b}), (std::vector<uint8_t>{w, w, 63}));
        EXPECT_EQ(up.index, 128 + i);
        EXPECT_EQ((std::vector<uint8_t>{up.r, up.g, up.b}), (std::vector<uint8_t>{v, v, 63}));
    }

    // Birth: 128 waits and no clock reading before the one store of 0.
    size_t store = 0;
    int delays_before_store = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind == TraceKind::TickRead) FAIL() << "clock read in the birth phase";
        if (ev[i].kind == TraceKind::Delay) ++delays_before_store;
        if (ev[i].kind == TraceKind::TickStore) {
            store = i;
            break;
        }
    }
    EXPECT_EQ(delays_before_store, 128);
    EXPECT_EQ(ev[store].offset, 0u);

    // Births and re-births share one counter. Particle i is born with angle i until the
    // first re-birth: particle 0 (row step -127/128) leaves the top on its 102nd move, in
    // step 101, and takes 102; from then on re-births take angles between the births.
    ASSERT_EQ(birth_angles.size(), 128u);
    for (int32_t i = 0; i <= 101; ++i) EXPECT_EQ(birth_angles[size_t(i)], i);
    EXPECT_EQ(birth_angles[102], 103);
    for (size_t i = 103; i < 128; ++i) EXPECT_GT(birth_angles[i], birth_angles[i - 1]);
    EXPECT_GT(angle_counter_after_birth, birth_angles[127]);

    // Main phase: each step reads the clock for the loop test, waits, reads it for the
    // fade test, and takes a fade step (256 register writes) exactly when that reading is
    // above 90.
    std::vector<uint32_t> reads;
    std::vector<int> dac_after_read;
    for (size_t i = store + 1; i < ev.size(); ++i) {
        if (ev[i].kind == TraceKind::TickRead) {
            reads.push_back(ev[i].offset);
            dac_after_read.push_back(0);
        } else if (ev[i].kind == TraceKind::Dac) {
            ++dac_after_read.back();
        }
    }
    ASSERT_EQ(reads.size() % 2, 1u);
    int fade_steps = 0;
    for (size_t i = 0; i + 1 < reads.size(); i += 2) {
        EXPECT_LT(reads[i], 180u);
        EXPECT_EQ(dac_after_read[i], 0);
        EXPECT_EQ(dac_after_read[i + 1], reads[i + 1] > 90 ? 256 : 0) << "reading " << reads[i + 1];
        if (reads[i + 1] > 90) ++fade_steps;
    }
    EXPECT_GE(reads.back(), 180u);
    EXPECT_GE(fade_steps, 63);

    // Everything has faded to black, the previous scene's colours too.
    for (int i = 0; i < 768; ++i) EXPECT_EQ(palette.current[i], 0) << i;
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(machine().vga.memory[i], 0) << i;
}

}  // namespace
