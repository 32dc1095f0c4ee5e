// Plasma tiles: one 64 x 50 tile of four drifting waves per frame, copied 20 times onto the screen.
#include <vector>

#include "palette/palette.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

uint8_t plasma_wave[256];
uint8_t plasma_palette[768];
uint8_t plasma_phases[4];

namespace {

// The running wave positions of the tile being computed; bytes that wrap.
uint8_t c0, c1, c2, c3;

constexpr int32_t kTileWidth = 64;
constexpr int32_t kTileHeight = 50;

}  // namespace

void init_plasma() {
    // A red ramp up and down over 0..126, a blue one over 127..254; nothing else is written.
    for (int k = 0; k <= 62; ++k) plasma_palette[3 * k] = static_cast<uint8_t>(k);
    for (int k = 63; k <= 126; ++k) plasma_palette[3 * k] = static_cast<uint8_t>(126 - k);
    for (int k = 127; k <= 190; ++k) plasma_palette[3 * k + 2] = static_cast<uint8_t>(k - 127);
    for (int k = 191; k <= 254; ++k) plasma_palette[3 * k + 2] = static_cast<uint8_t>(254 - k);

    for (int32_t n = 0; n < 256; ++n) {
        plasma_wave[n] = static_cast<uint8_t>(30 + (30 * sine_table[(n * 360) >> 8]) / 127);
    }

    for (uint8_t& p : plasma_phases) p = 0;
    c0 = c1 = c2 = c3 = 0;
    palette.set_target(plasma_palette);
}

// Two waves run down the rows (steps a, b), two along the columns (steps c, d).
void render_plasma_tile(uint8_t* tile, int32_t w, int32_t h, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    c0 = plasma_phases[0];
    c1 = plasma_phases[1];
    for (int32_t y = 0; y < h; ++y) {
        c2 = plasma_phases[2];
        c3 = plasma_phases[3];
        for (int32_t x = 0; x < w; ++x) {
            tile[y * w + x] =
                static_cast<uint8_t>(plasma_wave[c0] + plasma_wave[c1] + plasma_wave[c2] + plasma_wave[c3]);
            c2 = static_cast<uint8_t>(c2 + c);
            c3 = static_cast<uint8_t>(c3 + d);
        }
        c0 = static_cast<uint8_t>(c0 + a);
        c1 = static_cast<uint8_t>(c1 + b);
    }
    plasma_phases[0] = static_cast<uint8_t>(plasma_phases[0] + 1);
    plasma_phases[1] = static_cast<uint8_t>(plasma_phases[1] - 2);
    plasma_phases[2] = static_cast<uint8_t>(plasma_phases[2] + 3);
    plasma_phases[3] = static_cast<uint8_t>(plasma_phases[3] - 4);
}

void run_plasma_tiles() {
    std::vector<uint8_t> tile(16000);
    init_plasma();
    tick_store(0);

    for (uint32_t t = tick_read(); t < 350; t = tick_read()) {
        if (t < 80) palette.fade_step();
        const uint32_t reading = tick_read();
        if (reading == 200 || reading == 201) palette.fill_target(0, 256, 0, 0, 0);
        if (tick_read() > 270) palette.fade_step();

        render_plasma_tile(tile.data(), kTileWidth, kTileHeight, 1, 3, 5, 7);
        // Straight onto the screen: a viewer may catch some tiles new and others old.
        for (int32_t y = 0; y < kScreenHeight; y += kTileHeight) {
            for (int32_t x = 0; x < kScreenWidth; x += kTileWidth) {
                screen_blit_block(x, y, kTileWidth, kTileHeight, tile.data());
            }
        }
    }
}
