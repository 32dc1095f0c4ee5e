// The ten scenes in running order, and the pieces of them that are worth calling alone.
#pragma once

#include <cstdint>

#include "assets/assets.h"

void run_pull_back_reveal(Picture& picture);
void run_wave_curtain(Picture& picture);
void run_close_in(Picture& picture);
void run_inner_zoom(Picture& picture);
void run_flame_title(Picture& picture);
void run_rotating_tiles(Picture& picture);
void run_low_res_fire(Picture& picture);
void run_plasma_tiles();
void run_particle_burst();
void run_text_scroller();

// Pull-back reveal (whose flash the wave curtain repeats): every colour register but 0 raised
// from the picture's colours, 176 and 177 first to a pale blue; then back to the colours.
void raise_flash_colours(const uint8_t* colours);
void lower_flash_colours(const uint8_t* colours);

// Flame title.
extern int32_t flame_heat;  // 30 at start
void flame_filter(uint8_t* buffer, int32_t w, int32_t h);

// Rotating tiles.
void rotate_tile(uint8_t* destination, const uint8_t* source, int32_t angle, int32_t w, int32_t h);

// Low-resolution fire.
void set_low_res_mode();
void fire_step(uint8_t* field, int32_t w, int32_t h, uint8_t rise);

// Plasma tiles.
extern uint8_t plasma_wave[256];
extern uint8_t plasma_palette[768];
extern uint8_t plasma_phases[4];
void init_plasma();
void render_plasma_tile(uint8_t* tile, int32_t w, int32_t h, uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// Particle burst.
struct Particle {
    int32_t x;
    int32_t y;
    uint8_t colour;
    int32_t angle;
    int32_t radius;
};
extern Particle particles[128];
extern int32_t next_particle_angle;
void put_screen_pixel(int32_t x, int32_t y, uint8_t colour);
void respawn_particle(Particle& particle);
void move_particle(Particle& particle);

// Text scroller finale.
extern const uint8_t scroller_palette[768];
void draw_glyph_keyed(const GlyphSheet& sheet, uint8_t* frame, int32_t glyph, int32_t x, int32_t y);
void smoke_filter(uint8_t* frame);

// Puts every global a scene keeps back to its start value, for a new run in one process.
void reset_scene_state();
