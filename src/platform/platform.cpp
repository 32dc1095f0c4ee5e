// The platform calls over the stand-in PC: each lands, changes the state, then costs its time.
#include "platform/platform.h"

#include <cstring>
#include <mutex>

#include "machine/machine.h"

namespace {

// Writes into display memory are cut at the end of the 64 KiB window.
uint32_t clip_count(uint32_t offset, uint32_t count) {
    // Testing the offset first keeps the subtraction below from wrapping. In a 65536-byte window,
    // offset 65530 with count 10 is cut to 6.
    if (offset >= sizeof(VgaState::memory)) return 0;
    const uint32_t room = static_cast<uint32_t>(sizeof(VgaState::memory)) - offset;
    return count < room ? count : room;
}

// The common path of the screen writes. The change runs with vga_mutex held, so it must not take
// that lock itself. The cost is added last, so landing and trace come before the write's own time
// is charged.
template <typename Change>
void display_write(uint32_t offset, uint32_t bytes, Change change) {
    Machine& m = machine();
    machine_land(m.now);
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        change(m.vga);
    }
    machine_trace(TraceKind::ScreenWrite, offset, bytes);
    m.now += display_write_cost(bytes);
}

}  // namespace

void set_video_mode(uint16_t mode) {
    Machine& m = machine();
    machine_land(m.now);
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        vga_set_mode(m.vga, mode);
    }
    machine_trace(TraceKind::Mode, mode, 0);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    Machine& m = machine();
    // Unlike the other calls, this one lands at the start of the next scan line rather than at the
    // present moment.
    machine_land(next_scan_line_start(m.now));
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        uint8_t* entry = m.vga.dac + 3 * index;
        entry[0] = red & 0x3F;
        entry[1] = green & 0x3F;
        entry[2] = blue & 0x3F;
    }
    // The trace packs the components as passed, before the six-bit mask: (50, 0, 0) is recorded as
    // 0x320000.
    machine_trace(TraceKind::Dac, index, uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
}

void screen_copy(uint32_t offset, const uint8_t* source, uint32_t count) {
    const uint32_t n = clip_count(offset, count);
    display_write(offset, n, [&](VgaState& vga) { std::memcpy(vga.memory + offset, source, n); });
}

void screen_fill(uint32_t offset, uint8_t value, uint32_t count) {
    const uint32_t n = clip_count(offset, count);
    display_write(offset, n, [&](VgaState& vga) { std::memset(vga.memory + offset, value, n); });
}

void screen_put(uint32_t offset, uint8_t value) {
    // An offset outside the window leaves no trace and costs nothing, while a copy or fill cut to
    // zero bytes still goes through display_write.
    if (offset >= sizeof(VgaState::memory)) return;
    display_write(offset, 1, [&](VgaState& vga) { vga.memory[offset] = value; });
}

void screen_blit_block(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source) {
    if (w <= 0 || h <= 0) return;
    // Signed and 64 bits wide, because x and y may be negative and the product could overflow 32
    // bits.
    const int64_t start = int64_t(y) * kScreenWidth + x;
    const uint64_t bytes = uint64_t(w) * uint64_t(h);
    // The trace and the cost take the full w x h, including pixels dropped below; a negative start
    // is traced as offset 0.
    display_write(start < 0 ? 0 : uint32_t(start), uint32_t(bytes), [&](VgaState& vga) {
        for (int32_t r = 0; r < h; ++r) {
            const int64_t row = start + int64_t(r) * kScreenWidth;
            for (int32_t c = 0; c < w; ++c) {
                const int64_t o = row + c;
                // Only the ends of memory are checked. With x = 318 and w = 4, the last two pixels
                // of a row land in columns 0 and 1 of the next screen row.
                if (o >= 0 && o < int64_t(sizeof vga.memory)) vga.memory[o] = source[int64_t(r) * w + c];
            }
        }
    });
}

uint32_t tick_read() {
    Machine& m = machine();
    machine_land(m.now);
    // Subtracting two running totals counts the tick boundaries passed since the store, not whole
    // tick lengths. If the totals are 100 and 103 and the stored value is 0, the reading is 3.
    const uint64_t fallen = ticks_until(m.now) - ticks_until(m.tick_stored_at);
    const uint32_t value = m.tick_value + static_cast<uint32_t>(fallen);
    machine_trace(TraceKind::TickRead, value, 0);
    m.now += kTickClockAccessNs;
    return value;
}

void tick_store(uint32_t value) {
    Machine& m = machine();
    machine_land(m.now);
    m.tick_value = value;
    // Taken before the access cost is added, so a tick falling during the store itself counts in
    // the next reading.
    m.tick_stored_at = m.now;
    machine_trace(TraceKind::TickStore, value, 0);
    m.now += kTickClockAccessNs;
}

void port_write16(uint16_t port, uint16_t value) {
    Machine& m = machine();
    machine_land(m.now);
    const uint8_t index = static_cast<uint8_t>(value & 0xFF);
    const uint8_t data = static_cast<uint8_t>(value >> 8);
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        // A value of 0x0F02 puts 0x0F in register 2. Other ports and indices past the arrays
        // change no register but are still traced below.
        if (port == 0x3C4 && index < sizeof m.vga.sequencer) m.vga.sequencer[index] = data;
        if (port == 0x3D4 && index < sizeof m.vga.crtc) m.vga.crtc[index] = data;
    }
    machine_trace(TraceKind::PortWrite, port, value);
}

uint32_t next_random() {
    Machine& m = machine();
    // Unsigned arithmetic gives the mod 2^32 for free. From state 1 the new state is 1103527590
    // and the result 16838.
    m.random_state = m.random_state * 1103515245u + 12345u;
    return (m.random_state >> 16) & 0x7FFF;
}

uint32_t random_state() { return machine().random_state; }
void set_random_state(uint32_t state) { machine().random_state = state; }

void delay(uint32_t ms) {
    Machine& m = machine();
    machine_land(m.now);
    machine_trace(TraceKind::Delay, ms, 0);
    // Widened before multiplying, since 5000 ms is already more nanoseconds than 32 bits hold.
    m.now += uint64_t(ms) * 1'000'000;
}

uint8_t text_char(uint32_t cell) {
    if (cell >= kTextCells) return 0;
    Machine& m = machine();
    std::lock_guard<std::mutex> lock(m.vga_mutex);
    return m.vga.text[2 * cell];
}

void text_write_chars(const uint8_t* chars) {
    Machine& m = machine();
    machine_land(m.now);
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        // Characters sit at even offsets, so the attributes between them survive; chars must
        // supply kTextCells bytes.
        for (uint32_t i = 0; i < kTextCells; ++i) m.vga.text[2 * i] = chars[i];
    }
    machine_trace(TraceKind::TextWrite, 0, kTextCells);
    m.now += display_write_cost(kTextCells);
}

bool key_waiting() {
    Machine& m = machine();
    machine_land(m.now);
    const bool waiting = m.keys.waiting();
    machine_trace(TraceKind::KeyTest, waiting, 0);
    // Each test costs time, so a loop that polls for a key still moves the clock forward.
    m.now += kTickClockAccessNs;
    return waiting;
}
