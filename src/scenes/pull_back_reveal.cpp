// The opening: a pull-back from a 4 x 2 detail of the ruvo picture to rows 160..359 at
// natural size, a short hold, and a flash of raised colours over the final view.
#include <cstring>
#include <memory>

#include "draw/draw.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

namespace {

constexpr uint32_t kFinalViewOffset = 160 * 320;

}  // namespace

// The registers are raised behind the palette object's back, which keeps the picture's
// colours. Sums above 63 are passed on as they are; the registers keep six bits.
void raise_flash_colours(const uint8_t* colours) {
    set_dac_entry(176, 50, 50, 63);
    set_dac_entry(177, 50, 50, 63);
    for (int i = 1; i < 256; ++i) {
        const uint8_t* c = colours + 3 * i;
        set_dac_entry(static_cast<uint8_t>(i), static_cast<uint8_t>(c[0] + 10), static_cast<uint8_t>(c[1] + 10),
                      static_cast<uint8_t>(c[2] + 20));
    }
}

void lower_flash_colours(const uint8_t* colours) {
    for (int i = 1; i < 256; ++i) {
        const uint8_t* c = colours + 3 * i;
        set_dac_entry(static_cast<uint8_t>(i), c[0], c[1], c[2]);
    }
}

void run_pull_back_reveal(Picture& picture) {
    auto frame = std::make_unique<FrameBuffer>();
    palette.set_all(picture.palette);
    tick_store(1);

    // Zoom: the window keeps column 160 as its centre and about the frame's 8:5 shape
    // while its centre slides down the picture, two rows a tick.
    for (;;) {
        const uint32_t reading = tick_read();
        if (reading > 80) break;
        const int32_t t = static_cast<int32_t>(reading);
        stretch_window(frame->data(), picture.pixels.data(), 160 - 2 * t, 100 + 2 * t - 5 * t / 4, 4 * t, 5 * t / 2);
        screen_copy(0, frame->data(), kFrameBytes);
    }

    // Hold.
    while (tick_read() < 95) {
    }

    // Flash over the final view.
    raise_flash_colours(picture.palette);
    std::memcpy(frame->data(), picture.pixels.data() + kFinalViewOffset, kFrameBytes);
    screen_copy(0, frame->data(), kFrameBytes);
    lower_flash_colours(picture.palette);
}
