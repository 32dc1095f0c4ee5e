// The one palette object through which the scenes set, fade and cycle colours.
#pragma once

#include <cstdint>

struct Palette {
    uint8_t current[768];
    uint8_t target[768];

    void set_target_entry(int16_t index, uint8_t r, uint8_t g, uint8_t b);
    void set_target(const uint8_t* source);
    void fill_target(int16_t start, int16_t end, uint8_t r, uint8_t g, uint8_t b);
    void set_entry(int16_t index, uint8_t r, uint8_t g, uint8_t b);
    void set_all(const uint8_t* source);
    void rotate_range(int16_t start, int16_t count);
    void fade_step();
    void fade_to_target(uint32_t ms);
};

// Both palettes black at start; reset_palette() puts it back for a new run.
extern Palette palette;
void reset_palette();
