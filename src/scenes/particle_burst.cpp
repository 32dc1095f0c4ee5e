// Particle burst: 128 single pixels fly out from the centre, then the palette fades to black.
#include "palette/palette.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

// Draws each particle as one pixel straight onto the screen: a move blackens the old pixel, finds
// a new place from radius and angle, and paints it one colour further on. The radius grows with
// each move, so a particle spreads outwards until it nears an edge and restarts at the centre with
// the next angle. The run adds the particles one by one, then moves them all against the tick
// clock.
Particle particles[128];
int32_t next_particle_angle = 0;

void put_screen_pixel(int32_t x, int32_t y, uint8_t colour) {
    // Only the linear offset is checked, so an x past the row's end lands in the next row: (330,
    // 50) gives 16330, row 51, column 10.
    const int64_t offset = int64_t(y) * kScreenWidth + x;
    if (offset < 0 || offset >= int64_t(kFrameBytes)) return;
    screen_put(static_cast<uint32_t>(offset), colour);
}

void respawn_particle(Particle& particle) {
    particle.radius = 0;
    particle.angle = next_particle_angle;
    next_particle_angle = next_particle_angle == 359 ? 0 : next_particle_angle + 1;
    particle.colour = 0;
}

void move_particle(Particle& particle) {
    put_screen_pixel(particle.x, particle.y, 0);

    // The column jumps about at random within the radius; the row follows the angle.
    const int32_t s = sine_table[static_cast<int32_t>(next_random() % 360)];
    particle.x = s * particle.radius / 128 + 160;
    const int32_t a = sine_table[particle.angle];
    const int32_t t = sine_table[a + 270];
    particle.y = t * particle.radius / 128 + 100;
    ++particle.radius;

    // Respawning leaves x and y alone, so the pixel below goes black at the place just reached;
    // the particle shows at the centre on its next move.
    if (particle.x <= 0 || particle.y <= 0 || particle.x >= 318 || particle.y >= 198) respawn_particle(particle);

    put_screen_pixel(particle.x, particle.y, particle.colour);
    ++particle.colour;
}

void run_particle_burst() {
    screen_fill(0, 0, kFrameBytes);

    for (int16_t i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        palette.set_entry(i, v, v, v);
    }
    // Starts at white, where the greys ended, and falls to pure blue at entry 127.
    for (int16_t i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(63 - i);
        palette.set_entry(static_cast<int16_t>(64 + i), v, v, 63);
    }
    for (int16_t i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        palette.set_entry(static_cast<int16_t>(128 + i), v, v, 63);
    }

    // Birth: one more particle every step.
    for (int32_t i = 0; i < 128; ++i) {
        respawn_particle(particles[i]);
        delay(10);
        for (int32_t k = 0; k <= i; ++k) move_particle(particles[k]);
    }

    tick_store(0);
    palette.fill_target(0, 256, 0, 0, 0);
    while (tick_read() < 180) {
        delay(10);
        if (tick_read() > 90) palette.fade_step();
        for (Particle& particle : particles) move_particle(particle);
    }

    screen_fill(0, 0, kFrameBytes);
}
