// The close-in: the ruvo picture's lower half narrows to a 4 x 2 window about (160, 300)
// while the colours fade toward a flat red.
#include <memory>

#include "draw/draw.h"
#include "palette/palette.h"
#include "platform/frame.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

void run_close_in(Picture& picture) {
    auto frame = std::make_unique<FrameBuffer>();
    // Only the target: the fade starts from what the wave curtain left.
    palette.fill_target(0, 256, 50, 0, 0);
    tick_store(0);

    while (tick_read() < 80) {
        const int32_t k = 80 - static_cast<int32_t>(tick_read());
        if (tick_read() > 25) palette.fade_step();
        stretch_window(frame->data(), picture.pixels.data(), 160 - 2 * k, 300 - 5 * k / 4, 4 * k, 5 * k / 2);
        screen_copy(0, frame->data(), kFrameBytes);
    }
}
