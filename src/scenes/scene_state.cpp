// The start values of the globals that scenes keep from one run to the next.
#include <cstring>

#include "scenes/scenes.h"

void reset_scene_state() {
    flame_heat = 30;
    std::memset(plasma_wave, 0, sizeof plasma_wave);
    std::memset(plasma_palette, 0, sizeof plasma_palette);
    std::memset(plasma_phases, 0, sizeof plasma_phases);
    std::memset(particles, 0, sizeof particles);
    next_particle_angle = 0;
}
