// The layer the show talks to: screen, colour registers, video modes, tick clock,
// sine table, generator, delay, text screen, console and keyboard test.
#pragma once

#include <cstddef>
#include <cstdint>

// 320 x 200 one-byte colour indices, row-major, nothing between rows.
constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 200;
constexpr uint32_t kFrameBytes = 64000;

// Video modes of the BIOS set-mode service.
constexpr uint16_t kModeText = 0x03;
constexpr uint16_t kMode13h = 0x13;

void set_video_mode(uint16_t mode);

// One colour register; a register keeps the low six bits of each component.
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Writes into display memory at 0xA0000. Offsets are bytes from the start of the
// window; a write reaching past 64 KiB is cut there. Each call lands whole and costs
// the bytes it writes.
void screen_copy(uint32_t offset, const uint8_t* source, uint32_t count);
void screen_fill(uint32_t offset, uint8_t value, uint32_t count);
void screen_put(uint32_t offset, uint8_t value);
// A packed w x h block placed at (x, y) of the 320-wide screen (no clipping by column).
void screen_blit_block(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source);

// The BIOS tick count at 0x46C.
uint32_t tick_read();
void tick_store(uint32_t value);

// 16-bit write to an I/O index port: register index in the low byte, value in the high.
void port_write16(uint16_t port, uint16_t value);

// Entry i is 127 sin(i degrees) to the nearest integer, i = 0..1023, with fixed
// values at the halfway cases.
struct SineTable {
    int8_t entries[1024];
    int32_t operator[](int32_t i) const { return entries[i]; }
};
extern const SineTable sine_table;

// The shared generator: state <- state * 1103515245 + 12345 (mod 2^32);
// result (state >> 16) & 0x7FFF. The state starts at 1 and is never seeded.
uint32_t next_random();
uint32_t random_state();
void set_random_state(uint32_t state);

void delay(uint32_t ms);

// The 80 x 25 text screen at 0xB8000: 2,000 cells of character then attribute.
constexpr uint32_t kTextCells = 2000;
uint8_t text_char(uint32_t cell);
// Replaces all 2,000 character bytes at once (attributes kept); costs 2,000 bytes.
void text_write_chars(const uint8_t* chars);

// Console output: printed at the text cursor (scrolling) and passed to the host's
// console, byte for byte in code page 437. Costs nothing.
void console_write(const char* bytes, size_t count);
void console_print(const char* text);

// DOS console input status: is a key press waiting? The key stays in the buffer.
bool key_waiting();
