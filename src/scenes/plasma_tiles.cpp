// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_plasma_tiles() {}

uint8_t plasma_wave[256];
uint8_t plasma_palette[768];
uint8_t plasma_phases[4];
void init_plasma() {}
void render_plasma_tile(uint8_t*, int32_t, int32_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
