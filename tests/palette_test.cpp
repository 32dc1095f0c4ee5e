// The palette object: fades, fills, rotation and the registers each member writes.
#include <gtest/gtest.h>

#include "palette/palette.h"
#include "scene_harness.h"

namespace {

// Each test calls members of the shared palette object and checks two results: the current and
// target arrays, and the register writes that record_scene collected while the lambda ran. Both
// arrays and the registers hold three bytes per colour, so entry n starts at byte 3 * n. The
// recorded indices are compared as ordered lists, so a missing, repeated or misplaced write fails.
std::vector<uint8_t> dac_indices(const SceneRecord& r) {
    std::vector<uint8_t> out;
    for (const auto& d : r.dac) out.push_back(d.index);
    return out;
}

std::vector<uint8_t> all_indices() {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

}  // namespace

TEST(Palette, FadeStepMovesOneUnitTowardTheTarget) {
    const struct {
        uint8_t from, to;
        std::vector<uint8_t> steps;
    } cases[] = {{10, 12, {11, 12, 12}}, {12, 10, {11, 10, 10}}, {7, 7, {7, 7}}, {0, 255, {1, 2}}};
    for (const auto& c : cases) {
        fresh_machine();
        palette.current[4] = c.from;
        palette.target[4] = c.to;
        for (uint8_t expected : c.steps) {
            palette.fade_step();
            EXPECT_EQ(palette.current[4], expected) << int(c.from) << " -> " << int(c.to);
        }
    }
}

TEST(Palette, FadeStepWritesAllRegistersEvenWhenNothingChanges) {
    fresh_machine();
    const SceneRecord r = record_scene([] { palette.fade_step(); });
    EXPECT_EQ(dac_indices(r), all_indices());
}

TEST(Palette, FadeToTargetIs64StepsWithTheirDelays) {
    fresh_machine();
    std::memset(palette.target, 63, 768);
    palette.current[0] = 200;
    palette.target[0] = 0;
    const SceneRecord r = record_scene([] { palette.fade_to_target(1); });
    // One unit per step: 200 - 64 = 136, still short of its target 0. A component going from 0 to
    // 63 needs only 63 steps.
    EXPECT_EQ(palette.current[0], 136);
    for (int i = 1; i < 768; ++i) ASSERT_EQ(palette.current[i], 63);
    EXPECT_EQ(r.dac.size(), 64u * 256u);
    int delays = 0;
    for (const TraceEvent& e : r.events) delays += e.kind == TraceKind::Delay && e.offset == 1;
    EXPECT_EQ(delays, 64);
    EXPECT_EQ(machine().vga.dac[3], 63);
}

TEST(Palette, FillTargetAndSetTargetWriteNoRegister) {
    fresh_machine();
    palette.current[0] = 5;
    const SceneRecord r = record_scene([] {
        palette.fill_target(0, 256, 1, 2, 3);
        // The end is exclusive, so 5 to 5 is empty and entry 5 must keep the 1 from the fill
        // above.
        palette.fill_target(5, 5, 9, 9, 9);
        palette.fill_target(7, 3, 9, 9, 9);
        palette.set_target_entry(10, 4, 5, 6);
    });
    EXPECT_TRUE(r.dac.empty());
    EXPECT_EQ(palette.current[0], 5);
    EXPECT_EQ(palette.target[3 * 5], 1);
    EXPECT_EQ(palette.target[3 * 255 + 2], 3);
    EXPECT_EQ(palette.target[30], 4);
}

TEST(Palette, RotateRangeCyclesDownAndWritesOnlyItsRange) {
    fresh_machine();
    // Each red byte holds its own entry number, so after the rotation it tells which entry the
    // colour came from.
    for (int i = 0; i < 256; ++i) palette.current[3 * i] = static_cast<uint8_t>(i);
    const SceneRecord r = record_scene([] { palette.rotate_range(1, 254); });
    EXPECT_EQ(palette.current[0], 0);
    EXPECT_EQ(palette.current[3 * 1], 2);
    EXPECT_EQ(palette.current[3 * 253], 254);
    EXPECT_EQ(palette.current[3 * 254], 1);
    EXPECT_EQ(palette.current[3 * 255], 255);
    std::vector<uint8_t> expected;
    for (int i = 1; i <= 254; ++i) expected.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(dac_indices(r), expected);

    // The second argument is a count: this touches entry 9 alone, which has held 10 since the
    // first rotation.
    const SceneRecord one = record_scene([] { palette.rotate_range(9, 1); });
    EXPECT_EQ(dac_indices(one), std::vector<uint8_t>{9});
    EXPECT_EQ(palette.current[27], 10);  // a range of one moves nothing
}

TEST(Palette, SetEntryAndSetAll) {
    fresh_machine();
    palette.set_entry(255, 0, 0, 0);
    EXPECT_EQ(machine().vga.dac[765] | machine().vga.dac[766] | machine().vga.dac[767], 0);
    uint8_t source[768];
    // Values stay below 64 because the registers keep six bits; larger ones would not compare
    // equal below.
    for (int i = 0; i < 768; ++i) source[i] = static_cast<uint8_t>(i % 64);
    const SceneRecord r = record_scene([&] { palette.set_all(source); });
    EXPECT_EQ(dac_indices(r), all_indices());
    EXPECT_EQ(0, std::memcmp(palette.current, source, 768));
    EXPECT_EQ(0, std::memcmp(machine().vga.dac, source, 768));
}
