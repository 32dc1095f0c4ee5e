// The wave curtain: the logo hangs over the ruvo picture as a curtain waved by a sine,
// slides down while the background scrolls up, freezes, and its bottom melts away.
#include <cstring>
#include <memory>

#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

namespace {

constexpr uint32_t kFirstViewOffset = 160 * 320;
constexpr uint32_t kBottomOffset = 145 * 320;
constexpr uint32_t kBottomBytes = 55 * 320;
constexpr uint32_t kBareBottomOffset = 345 * 320;

// Curtain row i takes logo row i + trunc(S[(q + i) mod 360] * 50 / 127); only its
// non-zero pixels land, and a logo row outside the picture draws nothing.
void draw_curtain_row(uint8_t* frame, int32_t frame_row, const uint8_t* logo, int32_t i, int32_t q) {
    const int32_t logo_row = i + sine_table[(q + i) % 360] * 50 / 127;
    if (logo_row < 0 || logo_row >= 200) return;
    const uint8_t* source = logo + logo_row * 320;
    uint8_t* out = frame + frame_row * 320;
    for (int32_t j = 0; j < 320; ++j) {
        if (source[j] != 0) out[j] = source[j];
    }
}

// Colour 255 runs up and down 0..63 in red, with half as much green and blue.
void advance_pulse(int32_t& s, int32_t& a) {
    s += a;
    if (s == 0 || s == 63) a = -a;
}

uint8_t byte(int32_t v) { return static_cast<uint8_t>(v); }

}  // namespace

void run_wave_curtain(Picture& picture) {
    auto frame = std::make_unique<FrameBuffer>();
    const uint8_t* background = picture.pixels.data();
    const uint8_t* logo = logo_picture.pixels.data();

    // The clock still counts from the pull-back's start.
    while (tick_read() < 118) {
    }
    tick_store(0);

    // The pull-back's flash again, over its last frame.
    raise_flash_colours(picture.palette);
    std::memcpy(frame->data(), background + kFirstViewOffset, kFrameBytes);
    lower_flash_colours(picture.palette);
    tick_store(0);
    int32_t s = 0;
    int32_t a = 1;

    // Waving: the curtain hangs from row 0 and the wave travels three degrees a tick.
    while (tick_read() < 160) {
        set_dac_entry(255, byte(s), byte(s / 2), byte(s / 2));
        advance_pulse(s, a);
        const int32_t b = static_cast<int32_t>(tick_read());
        std::memcpy(frame->data(), background + kFirstViewOffset, kFrameBytes);
        for (int32_t i = 0; i < 200; ++i) draw_curtain_row(frame->data(), i, logo, i, 3 * b);
        screen_copy(0, frame->data(), kFrameBytes);
    }

    // Sliding: the background scrolls up a row a tick and the curtain's top comes down
    // from row 35 a row a tick; the pulse now goes through the palette object.
    while (tick_read() < 200) {
        palette.set_entry(255, byte(s), byte(s / 2), byte(s / 2));
        advance_pulse(s, a);
        const int32_t b = static_cast<int32_t>(tick_read());
        std::memcpy(frame->data(), background + b * 320, kFrameBytes);
        for (int32_t i = 0; i < 200; ++i) {
            if (b + i - 125 < 200) draw_curtain_row(frame->data(), b + i - 125, logo, i, 3 * b);
        }
        screen_copy(0, frame->data(), kFrameBytes);
    }

    // Freezing: the curtain as it stands at tick 200, on black, replaces the logo.
    frame->fill(0);
    for (int32_t i = 0; i < 125; ++i) draw_curtain_row(frame->data(), i + 75, logo, i, 600);
    std::memcpy(logo_picture.pixels.data(), frame->data(), kFrameBytes);
    const uint8_t* frozen = logo_picture.pixels.data();

    // Melting: the bottom rows of the frozen curtain ripple up, down and sideways with an
    // amplitude of t pixels, and a frame's starting angle is the sum of the earlier readings.
    int32_t p = 0;
    tick_store(0);
    for (;;) {
        const uint32_t reading = tick_read();
        if (reading >= 64) break;
        const int32_t t = static_cast<int32_t>(reading);
        int32_t u = p;
        int32_t v = p;
        p += t;
        std::memcpy(frame->data() + kBottomOffset, background + kBareBottomOffset, kBottomBytes);
        for (int32_t i = 145; i < 199; ++i) {
            u += t;
            const int32_t e = i + sine_table[u % 360] * t / 127;
            const int32_t d = sine_table[v % 360] * t / 127;
            v += t;
            if (e >= 200) continue;
            const uint8_t* source = frozen + e * 320;
            uint8_t* out = frame->data() + i * 320;
            for (int32_t j = 0; j < 320; ++j) {
                if (source[j] != 0 && j + d >= 0 && j + d < 320) out[j + d] = source[j];
            }
        }
        screen_copy(kBottomOffset, frame->data() + kBottomOffset, kBottomBytes);
    }

    screen_copy(kBottomOffset, background + kBareBottomOffset, kBottomBytes);
}
