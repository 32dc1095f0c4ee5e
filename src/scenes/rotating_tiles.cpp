// Rotating tiles: alternate columns of 40 x 40 tiles turned by a swinging angle and twice it.
#include <memory>
#include <vector>

#include "draw/draw.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

// Turns the source about the pixel (w/2, h/2). Pixels whose source point falls outside
// the square are left as they are.
void rotate_tile(uint8_t* destination, const uint8_t* source, int32_t angle, int32_t w, int32_t h) {
    const int32_t s = sine_table[angle];
    const int32_t c = sine_table[angle + 90];
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = r - h / 2;
        for (int32_t q = 0; q < w; ++q) {
            const int32_t x = q - w / 2;
            const int32_t sx = w / 2 + (c * x - s * y) / 127;
            const int32_t sy = h / 2 + (s * x + c * y) / 127;
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) destination[r * w + q] = source[sy * w + sx];
        }
    }
}

namespace {

constexpr int32_t kTile = 40;

int32_t degrees(int32_t angle) {
    const int32_t a = angle % 360;
    return a < 0 ? a + 360 : a;
}

// One column of tiles out of every two, starting at first_x, on all five tile rows.
void tile_columns(uint8_t* frame, const uint8_t* tile, int32_t first_x) {
    for (int32_t y = 0; y < kScreenHeight; y += kTile) {
        for (int32_t x = first_x; x < kScreenWidth; x += 2 * kTile) blit_block(x, y, kTile, kTile, frame, tile);
    }
}

}  // namespace

void run_rotating_tiles(Picture& picture) {
    auto frame = std::make_unique<FrameBuffer>();
    // Neither buffer is ever cleared: a turned tile keeps, where its source falls outside
    // the square, what the rotation before left there.
    std::vector<uint8_t> tile(40000);
    // The square is read with rows of 40 bytes from the start of the 50-wide picture.
    const uint8_t* square = picture.pixels.data();

    palette.set_target(picture.palette);
    int32_t spin = 0;
    int32_t sweep = 0;
    tick_store(0);

    for (uint32_t t = tick_read(); t < 300; t = tick_read()) {
        if (t < 100) palette.fade_step();
        const uint32_t reading = tick_read();
        if (reading == 100 || reading == 101) palette.fill_target(0, 256, 0, 0, 0);
        if (tick_read() > 220) palette.fade_step();
        palette.rotate_range(1, 254);

        spin += (30 * sine_table[sweep]) / 127;
        sweep = (sweep + 1) % 360;

        rotate_tile(tile.data(), square, degrees(spin), kTile, kTile);
        tile_columns(frame->data(), tile.data(), 0);
        rotate_tile(tile.data(), square, degrees(2 * spin), kTile, kTile);
        tile_columns(frame->data(), tile.data(), kTile);

        screen_copy(0, frame->data(), kFrameBytes);
    }
}
