// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_low_res_fire(Picture&) {}

void set_low_res_mode() {}
void fire_step(uint8_t*, int32_t, int32_t, uint8_t) {}
