// Low-resolution fire: an in-place averaging field of 80 x 100 bytes on the coarse 80 x 80 screen.
#include <algorithm>
#include <vector>

#include "palette/palette.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

// Unchains the planes and shows each byte of video memory as a 4 x 5 cell: 80 rows of 80.
void set_low_res_mode() {
    port_write16(0x3C4, 0x0604);  // memory mode: chain-4 and odd/even off
    port_write16(0x3C4, 0x0F02);  // map mask: every write reaches all four planes
    port_write16(0x3D4, 0x0014);  // underline location: doubleword addressing off
    port_write16(0x3D4, 0xE317);  // mode control: byte addressing
    port_write16(0x3D4, 0x0409);  // maximum scan line: 5 lines a row, no doubling
}

// In place, in memory order: the cells above and to the left are already this pass's.
// Rows 0 and h-1 read one row beyond the field on either side.
void fire_step(uint8_t* field, int32_t w, int32_t h, uint8_t rise) {
    const int32_t cells = w * h;
    for (int32_t p = 0; p < cells; ++p) {
        const uint32_t sum = uint32_t(field[p - w]) + field[p + w] + field[p + 1] + field[p - 1];
        field[p] = static_cast<uint8_t>((sum >> 2) + rise);
    }
}

namespace {

constexpr int32_t kWidth = 80;
constexpr int32_t kHeight = 100;
constexpr int32_t kFieldBytes = kWidth * kHeight;
// Rows 10..89 fill the 80 rows of the coarse screen.
constexpr int32_t kFirstShownRow = 10;
constexpr uint32_t kShownBytes = 80 * 80;

}  // namespace

void run_low_res_fire(Picture& picture) {
    // One zero margin row before the field and one after it; the pass reads them, never writes.
    std::vector<uint8_t> storage(kWidth + kFieldBytes + kWidth, 0);
    uint8_t* field = storage.data() + kWidth;

    set_low_res_mode();
    screen_fill(0, 0, kFrameBytes);
    std::fill(field, field + kFieldBytes, uint8_t{0});
    palette.set_all(picture.palette);
    palette.set_entry(255, 0, 0, 0);
    palette.fill_target(0, 256, 0, 0, 0);
    tick_store(0);

    for (uint32_t t = tick_read(); t < 200; t = tick_read()) {
        if (t > 130) palette.fade_step();
        fire_step(field, kWidth, kHeight, 4);
        screen_copy(0, field + kFirstShownRow * kWidth, kShownBytes);
    }

    screen_fill(0, 0, kFrameBytes);
    // The BIOS loads its own colours; the palette object keeps its faded ones.
    set_video_mode(kMode13h);
}
