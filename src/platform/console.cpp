// Console output onto the text screen at the cursor, scrolling like DOS, and to the host.
#include <cstring>
#include <mutex>

#include "machine/host.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

void scroll_up(VgaState& vga) {
    std::memmove(vga.text, vga.text + 2 * kColumns, 2 * kColumns * (kRows - 1));
    for (int c = 0; c < kColumns; ++c) {
        vga.text[2 * (kColumns * (kRows - 1) + c)] = 0x20;
        vga.text[2 * (kColumns * (kRows - 1) + c) + 1] = 0x07;
    }
}

void line_feed(VgaState& vga) {
    if (vga.cursor_row + 1 >= kRows) {
        scroll_up(vga);
        vga.cursor_row = kRows - 1;
    } else {
        ++vga.cursor_row;
    }
}

// A newline written by the show is a DOS text-mode newline: carriage return and line feed.
void put_byte(VgaState& vga, uint8_t byte) {
    if (byte == '\n') {
        vga.cursor_col = 0;
        line_feed(vga);
        return;
    }
    if (byte == '\r') {
        vga.cursor_col = 0;
        return;
    }
    // Teletype output keeps the cell's attribute.
    vga.text[2 * (vga.cursor_row * kColumns + vga.cursor_col)] = byte;
    if (++vga.cursor_col >= kColumns) {
        vga.cursor_col = 0;
        line_feed(vga);
    }
}

}  // namespace

void console_write(const char* bytes, size_t count) {
    Machine& m = machine();
    machine_land(m.now);
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        for (size_t i = 0; i < count; ++i) put_byte(m.vga, static_cast<uint8_t>(bytes[i]));
    }
    host_console(bytes, count);
}

void console_print(const char* text) { console_write(text, std::strlen(text)); }
