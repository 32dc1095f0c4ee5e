// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_particle_burst() {}

Particle particles[128];
int32_t next_particle_angle = 0;
void put_screen_pixel(int32_t, int32_t, uint8_t) {}
void respawn_particle(Particle&) {}
void move_particle(Particle&) {}
