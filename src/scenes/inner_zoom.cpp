// The inner zoom: the inner picture closes in on its centre while the red fades to its
// own colours, then widens again from a 4 x 2 window to natural size.
#include <memory>

#include "draw/draw.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

void run_inner_zoom(Picture& picture) {
    auto frame = std::make_unique<FrameBuffer>();
    palette.set_target(picture.palette);
    tick_store(0);

    // Closing in: k stays at 1 or more, so the smallest window is 4 x 2.
    while (tick_read() < 64) {
        const int32_t k = 65 - static_cast<int32_t>(tick_read());
        palette.fade_step();
        stretch_window(frame->data(), picture.pixels.data(), 160 - 2 * k, 100 - 5 * k / 4, 4 * k, 5 * k / 2);
        screen_copy(0, frame->data(), kFrameBytes);
    }

    // Whatever the fade left short of the picture's colours takes them now.
    palette.set_all(picture.palette);
    tick_store(1);

    // Widening.
    for (;;) {
        const uint32_t reading = tick_read();
        if (reading > 80) break;
        const int32_t t = static_cast<int32_t>(reading);
        stretch_window(frame->data(), picture.pixels.data(), 160 - 2 * t, 100 - 5 * t / 4, 4 * t, 5 * t / 2);
        screen_copy(0, frame->data(), kFrameBytes);
    }
}
