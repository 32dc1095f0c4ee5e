// Flame title: two flames under a moving magnifier, a white flash, then circling flame sparks.
#include <cstring>
#include <memory>
#include <vector>

#include "draw/draw.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

int32_t flame_heat = 30;

namespace {

constexpr int32_t kFlameWidth = 10;
constexpr int32_t kFlameHeight = 40;
constexpr int32_t kFlameBytes = kFlameWidth * kFlameHeight;
constexpr int32_t kShownFlameRows = 38;  // rows 38 and 39 are the seed rows, never shown
constexpr int32_t kSparkBytes = 800;
constexpr int32_t kSparkRows = 77;

// A byte above 192 is a flame byte carrying heat 255 - byte; anything else carries none.
int32_t heat_of(uint8_t v) { return v > 192 ? 255 - v : 0; }

void compose(uint8_t* composition, const Picture& picture, const uint8_t* flame) {
    std::memcpy(composition, picture.pixels.data(), kFrameBytes);
    blit_block_keyed(104, 62, kFlameWidth, kShownFlameRows, composition, flame);
    blit_block_keyed(215, 62, kFlameWidth, kShownFlameRows, composition, flame);
}

void burn(uint8_t* flame, int32_t heat) {
    flame_heat = heat;
    flame_filter(flame, kFlameWidth, kFlameHeight);
}

int32_t reading() { return static_cast<int32_t>(tick_read()); }

int32_t random_below(int32_t n) { return static_cast<int32_t>(next_random()) % n; }

}  // namespace

void flame_filter(uint8_t* buffer, int32_t w, int32_t h) {
    // Row i - 1 is written only after its last read (as the row below row i - 2), so
    // every new row comes from the old contents. The row below the last is the zero
    // row after the grid.
    for (int32_t i = 1; i < h; ++i) {
        const uint8_t* row = buffer + i * w;
        const uint8_t* below = row + w;
        uint8_t* above = buffer + (i - 1) * w;
        for (int32_t j = 1; j <= w - 2; ++j) {
            const int32_t q = (heat_of(row[j - 1]) + heat_of(row[j]) + heat_of(row[j + 1]) + heat_of(below[j])) / 4;
            above[j] = q >= 1 ? static_cast<uint8_t>(256 - q) : 0;
        }
    }

    uint8_t* bottom = buffer + (h - 1) * w;
    for (int32_t i = 30; i < 150; ++i) {
        const int32_t noise = random_below(20);
        bottom[i * w / 180] = static_cast<uint8_t>(255 - (sine_table[i] * flame_heat / 127 + noise));
    }
}

void run_flame_title(Picture& picture) {
    auto composition = std::make_unique<FrameBuffer>();
    auto scaled = std::make_unique<FrameBuffer>();
    std::vector<uint8_t> flame_a(kFlameBytes + kFlameWidth, 0);  // with its zero row
    std::vector<uint8_t> flame_b(800, 0);                        // rows 40..79 are its zero rows
    std::vector<uint8_t> sparks(kSparkBytes, 0);
    uint8_t* const frame = composition->data();

    palette.set_all(picture.palette);
    tick_store(0);

    // Closing in toward the left.
    for (int32_t t; (t = reading()) < 80;) {
        burn(flame_a.data(), random_below(20) + 20);
        compose(frame, picture, flame_a.data());
        stretch_window(scaled->data(), frame, t, t, 320 - 3 * t, 200 - 2 * t);
        screen_copy(0, scaled->data(), kFrameBytes);
    }

    // Panning right at four times magnification.
    tick_store(0);
    for (int32_t t; (t = reading()) < 90;) {
        burn(flame_a.data(), random_below(20) + 20);
        compose(frame, picture, flame_a.data());
        stretch_window(scaled->data(), frame, 80 + t, 80, 80, 40);
        screen_copy(0, scaled->data(), kFrameBytes);
    }

    // Widening out to nearly the whole picture.
    tick_store(0);
    for (int32_t t; (t = reading()) < 80;) {
        burn(flame_a.data(), random_below(20) + 20);
        compose(frame, picture, flame_a.data());
        stretch_window(scaled->data(), frame, 170 - 170 * t / 80, 80 - t, 3 * t + 80, 2 * t + 40);
        screen_copy(0, scaled->data(), kFrameBytes);
    }

    // The flames die down at natural size.
    tick_store(0);
    while (reading() < 100) {
        burn(flame_a.data(), (100 - reading()) / 3);
        compose(frame, picture, flame_a.data());
        screen_copy(0, frame, kFrameBytes);
    }

    // A flash to warm white and back; then the picture's own colours dimmed to a third,
    // all but the flame colours 192..255.
    palette.fill_target(0, 256, 63, 50, 40);
    palette.fade_to_target(1);
    screen_copy(0, picture.pixels.data(), kFrameBytes);
    palette.set_target(picture.palette);
    palette.fade_to_target(1);
    for (int16_t i = 0; i < 192; ++i) {
        const uint8_t* rgb = picture.palette + i * 3;
        palette.set_target_entry(i, static_cast<uint8_t>(rgb[0] / 3), static_cast<uint8_t>(rgb[1] / 3),
                                 static_cast<uint8_t>(rgb[2] / 3));
    }
    int32_t f = 0;
    tick_store(0);

    // Sparks: flame A, standing on its row 37 with its mirror image below, circling on
    // ellipses whose half-axes themselves swing; the pair of flames burns from B.
    for (int32_t t; (t = reading()) < 370;) {
        if (t < 100 || t > 300) palette.fade_step();
        const int32_t now = reading();
        if (now == 100 || now == 101) palette.fill_target(0, 256, 0, 0, 0);

        burn(flame_a.data(), random_below(20) + 20);
        burn(flame_b.data(), random_below(35) + 10);

        std::memcpy(sparks.data(), flame_a.data(), 37 * kFlameWidth);
        for (int32_t m = 0; m <= 36; ++m) {
            std::memcpy(sparks.data() + (37 + m) * kFlameWidth, flame_a.data() + (37 - m) * kFlameWidth, kFlameWidth);
        }

        ++f;
        compose(frame, picture, flame_b.data());

        for (int32_t n = 0; n < reading() / 10 + 1; ++n) {
            const int32_t a1 = 120 * sine_table[(2 * f + n) % 360] / 127;
            const int32_t a2 = 40 * sine_table[(f + n) % 360 + 90] / 127;
            const int32_t angle = f * (n + 1) % 360;
            const int32_t x = 160 + sine_table[angle] * a1 / 127;
            const int32_t y = 70 + sine_table[angle + 90] * a2 / 127;
            blit_block_keyed(x, y, kFlameWidth, kSparkRows, frame, sparks.data());
        }

        screen_copy(0, frame, kFrameBytes);
    }
}
