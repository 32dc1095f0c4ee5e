// The palette object: a current and a target set of 256 colours, and the colour registers.
#include "palette/palette.h"

#include <cstring>

#include "platform/platform.h"

// Keeps the colours on show in current and the colours to fade toward in target. The target
// setters change memory alone, while set_entry, set_all, rotate_range and the fades change current
// and write the registers in the same call. reset_palette blackens both sets but writes no
// register.
Palette palette;

void reset_palette() {
    std::memset(palette.current, 0, sizeof palette.current);
    std::memset(palette.target, 0, sizeof palette.target);
}

namespace {

void write_registers(const uint8_t* colours, int first, int last) {
    for (int i = first; i <= last; ++i) {
        set_dac_entry(static_cast<uint8_t>(i), colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
    }
}

void one_fade_step(Palette& p) {
    for (int i = 0; i < 768; ++i) {
        uint8_t& c = p.current[i];
        // Once the decrement has run, c is at least the target, so the second test cannot undo it;
        // a component that has arrived stays put.
        if (c > p.target[i]) --c;
        if (c < p.target[i]) ++c;
    }
    write_registers(p.current, 0, 255);
}

}  // namespace

void Palette::set_target_entry(int16_t index, uint8_t r, uint8_t g, uint8_t b) {
    // The cast wraps the index, so 256 means entry 0, whereas fill_target clips its range.
    uint8_t* e = target + 3 * static_cast<uint8_t>(index);
    e[0] = r;
    e[1] = g;
    e[2] = b;
}

void Palette::set_target(const uint8_t* source) { std::memcpy(target, source, sizeof target); }

void Palette::fill_target(int16_t start, int16_t end, uint8_t r, uint8_t g, uint8_t b) {
    const int first = start < 0 ? 0 : start;
    const int stop = end > 256 ? 256 : end;
    for (int i = first; i < stop; ++i) {
        target[3 * i] = r;
        target[3 * i + 1] = g;
        target[3 * i + 2] = b;
    }
}

void Palette::set_entry(int16_t index, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t i = static_cast<uint8_t>(index);
    current[3 * i] = r;
    current[3 * i + 1] = g;
    current[3 * i + 2] = b;
    set_dac_entry(i, r, g, b);
}

void Palette::set_all(const uint8_t* source) {
    std::memcpy(current, source, sizeof current);
    write_registers(current, 0, 255);
}

void Palette::rotate_range(int16_t start, int16_t count) {
    // Ranges outside 0..255 are cut to it; no caller passes one.
    if (count < 1 || start < 0 || start > 255) return;
    // Start 250 with count 10 gives n = 6. The first colour is kept aside, the others move down
    // one place, and it returns at entry 255.
    const int n = start + count > 256 ? 256 - start : count;
    uint8_t kept[3];
    std::memcpy(kept, current + 3 * start, 3);
    std::memmove(current + 3 * start, current + 3 * (start + 1), 3 * (n - 1));
    std::memcpy(current + 3 * (start + n - 1), kept, 3);
    write_registers(current, start, start + n - 1);
}

void Palette::fade_step() { one_fade_step(*this); }

void Palette::fade_to_target(uint32_t ms) {
    // Six-bit components differ by at most 63, so 64 steps complete any such fade.
    for (int step = 0; step < 64; ++step) {
        one_fade_step(*this);
        delay(ms);
    }
}
