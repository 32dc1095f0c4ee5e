// The platform calls: generator, sine table, colour registers, tick clock and their costs.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "platform/platform.h"
#include "scene_harness.h"

// The platform calls run against a simulated machine whose clock, machine().now, counts
// nanoseconds, so costs are compared as exact numbers. Register writes move that clock to a scan
// line start, while delays, tick calls, key tests and screen writes add their own cost. The order
// of calls inside a test therefore matters, since each expected time builds on the calls before
// it. The last tests look at the display state instead: where writes are cut, what a mode switch
// resets and how text scrolls.
TEST(Generator, FirstValuesAfterStart) {
    fresh_machine();
    // State 1 leads to the first value: 1 * 1103515245 + 12345 = 1103527590, and shifting that
    // right by 16 gives 16838.
    const uint32_t expected[] = {16838, 5758, 10113, 17515, 31051};
    for (uint32_t v : expected) EXPECT_EQ(next_random(), v);
}

TEST(SineTable, FixedEntries) {
    // The index is in degrees and the amplitude is 127. Entries 30 and 150 are both 63.5 in exact
    // arithmetic, yet the table holds 63 and 64, so such halves are listed one by one.
    const struct {
        int index, value;
    } cases[] = {{0, 0},     {1, 2},       {45, 90},     {90, 127},  {180, 0},   {270, -127}, {360, 0},
                 {450, 127}, {1000, -125}, {1023, -107}, {30, 63},   {150, 64},  {390, 63},   {510, 64},
                 {750, 63},  {870, 64},    {210, -64},   {330, -64}, {570, -64}, {690, -64},  {930, -63}};
    for (const auto& c : cases) EXPECT_EQ(sine_table[c.index], c.value) << "entry " << c.index;
    for (int i = 0; i < 1024; ++i) {
        EXPECT_GE(sine_table[i], -127);
        EXPECT_LE(sine_table[i], 127);
    }
}

TEST(ColourRegister, KeepsTheLowSixBits) {
    fresh_machine();
    // 64 & 63 = 0 and 70 & 63 = 6: large values wrap, they are not clamped to 63.
    set_dac_entry(7, 64, 70, 63);
    const uint8_t* e = machine().vga.dac + 21;
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 6);
    EXPECT_EQ(e[2], 63);
}

TEST(ColourRegister, LandsAtTheNextScanLineStart) {
    fresh_machine();
    // Line starts are floor(m * 32,000,000 / 1,007) ns: 0, 31777, 63555, ...
    EXPECT_EQ(scan_line_start(1), 31777u);
    EXPECT_EQ(next_scan_line_start(0), 31777u);
    EXPECT_EQ(next_scan_line_start(31776), 31777u);
    // A time exactly on a line start moves to the following one, which is why back-to-back writes
    // take a line each.
    EXPECT_EQ(next_scan_line_start(31777), scan_line_start(2));
    set_dac_entry(1, 1, 1, 1);
    EXPECT_EQ(machine().now, 31777u);
    set_dac_entry(1, 1, 1, 1);
    EXPECT_EQ(machine().now, scan_line_start(2));
    // 256 writes from a line start take 256 lines, about 8.1 ms.
    const uint64_t before = machine().now;
    for (int i = 0; i < 256; ++i) set_dac_entry(static_cast<uint8_t>(i), 0, 0, 0);
    EXPECT_EQ(machine().now, scan_line_start(2 + 256));
    EXPECT_NEAR(double(machine().now - before), 8.135e6, 0.01e6);
}

TEST(TickClock, FollowsTheBiosTickInstants) {
    EXPECT_EQ(tick_time(1), 54925401u);  // 65,536,000,000,000 / 1,193,182 rounded down
    EXPECT_EQ(ticks_until(tick_time(1) - 1), 0u);
    EXPECT_EQ(ticks_until(tick_time(1)), 1u);
    EXPECT_EQ(ticks_until(tick_time(1000)), 1000u);
    EXPECT_EQ(ticks_until(tick_time(1000) - 1), 999u);
}

TEST(TickClock, StoreReadAndTheTicksBetween) {
    fresh_machine();
    tick_store(1);
    EXPECT_EQ(machine().now, 1000u);  // a store costs 1 us, charged after it
    EXPECT_EQ(tick_read(), 1u);
    EXPECT_EQ(machine().now, 2000u);
    delay(54);  // to 54,002,000 ns: the first tick (54,925,401) has not fallen
    EXPECT_EQ(tick_read(), 1u);
    // The read above cost 1 us, so this goes from 54,003,000 to 55,003,000 ns and passes the first
    // tick.
    delay(1);
    EXPECT_EQ(tick_read(), 2u);
    // A store between two ticks: only the ticks after the store count.
    delay(1000);
    tick_store(0);
    // The store took effect before its 1 us was charged, so the charge is taken off again.
    const uint64_t stored = machine().now - 1000;
    const uint64_t next = tick_time(ticks_until(stored) + 1);
    machine().now = next - 1;
    EXPECT_EQ(tick_read(), 0u);
    // The clock is set again because the read above has already moved it 1 us on.
    machine().now = next;
    EXPECT_EQ(tick_read(), 1u);
}

TEST(Costs, DisplayWritesDelaysAndKeyTest) {
    fresh_machine();
    static const uint8_t frame[64000] = {};
    screen_copy(0, frame, 64000);
    EXPECT_EQ(machine().now, 14268123u);
    screen_put(5, 1);
    EXPECT_EQ(machine().now, 14268123u + 222u);  // one byte: 14,268,123 / 64,000 rounded down
    const uint64_t t = machine().now;
    delay(0);
    EXPECT_EQ(machine().now, t);
    delay(6);
    EXPECT_EQ(machine().now, t + 6'000'000);
    // The test costs 1 us whether or not a key is waiting; three of them make up the 3 us in the
    // last check.
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(machine().now, t + 6'001'000);
    machine().keys.push('a');
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());  // only tested, never read
    set_video_mode(kMode13h);
    EXPECT_EQ(machine().now, t + 6'003'000);  // a mode switch costs nothing
}

TEST(Screen, WritesAreCutAtTheEndOfTheWindow) {
    fresh_machine();
    std::vector<uint8_t> big(70000, 9);
    // The window has 65,536 bytes, so only the first 536 of these 5,000 fit.
    screen_copy(65000, big.data(), 5000);
    EXPECT_EQ(machine().vga.memory[65535], 9);
    EXPECT_EQ(machine().vga.memory[64999], 0);
    screen_put(70000, 3);  // dropped
    screen_fill(0, 4, 10);
    EXPECT_EQ(machine().vga.memory[9], 4);
    EXPECT_EQ(machine().vga.memory[10], 0);
}

TEST(VideoMode, Mode13hDefaultsAndTextClear) {
    fresh_machine(kModeText);
    machine().vga.memory[100] = 5;
    set_video_mode(kMode13h);
    const VgaState& vga = machine().vga;
    EXPECT_EQ(vga.mode, 0x13);
    EXPECT_EQ(vga.memory[100], 0);
    EXPECT_EQ(vga.dac[0] | vga.dac[1] | vga.dac[2], 0);  // colour 0 black
    EXPECT_EQ(vga.dac[3 * 15], 63);                      // 15 white
    EXPECT_EQ(vga.dac[3 * 1 + 2], 42);                   // 1 blue
    EXPECT_EQ(vga_mode_byte(vga), 0x13);
    set_video_mode(kModeText);
    EXPECT_EQ(vga.mode, 3);
    EXPECT_EQ(vga.text[0], 0x20);
    EXPECT_EQ(vga.cursor_row, 0);
}

TEST(VideoMode, CoarseLayoutWhileTheFiveRegistersHoldTheirValues) {
    fresh_machine();
    // In each 16-bit write the low byte selects the register and the high byte is its value:
    // 0x0604 puts 0x06 into register 4.
    const uint16_t writes[][2] = {{0x3C4, 0x0604}, {0x3C4, 0x0F02}, {0x3D4, 0x0014}, {0x3D4, 0xE317}, {0x3D4, 0x0409}};
    for (int i = 0; i < 5; ++i) {
        // Checked before each write, so the layout may be recognised only once the fifth is in.
        EXPECT_NE(vga_mode_byte(machine().vga), 0x80) << "after " << i << " writes";
        port_write16(writes[i][0], writes[i][1]);
    }
    EXPECT_EQ(vga_mode_byte(machine().vga), 0x80);
    set_video_mode(kMode13h);
    EXPECT_EQ(vga_mode_byte(machine().vga), 0x13);
}

TEST(Console, PrintsAtTheCursorAndScrolls) {
    fresh_machine(kModeText);
    console_print("AB\nC");
    const VgaState& vga = machine().vga;
    EXPECT_EQ(vga.text[0], 'A');
    EXPECT_EQ(vga.text[2], 'B');
    // A cell is a character byte and an attribute byte, so a row of 80 cells takes 160 bytes.
    EXPECT_EQ(vga.text[160], 'C');
    EXPECT_EQ(vga.cursor_row, 1);
    EXPECT_EQ(vga.cursor_col, 1);
    // From row 1, 23 line feeds reach the bottom row 24, and the last one scrolls row 1 up to row
    // 0.
    for (int i = 0; i < 24; ++i) console_print("\n");
    EXPECT_EQ(vga.cursor_row, 24);
    EXPECT_EQ(vga.text[0], 'C');  // two lines scrolled away: the C line is now the top one
}
