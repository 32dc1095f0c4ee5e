// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_rotating_tiles(Picture&) {}

void rotate_tile(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t) {}
