// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_flame_title(Picture&) {}

int32_t flame_heat = 30;
void flame_filter(uint8_t*, int32_t, int32_t) {}
