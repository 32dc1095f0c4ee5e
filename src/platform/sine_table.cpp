// The sine table: 127 sin(i degrees) rounded, with fixed values where it is exactly +-63.5.
#include <cmath>
#include <numbers>

#include "platform/platform.h"

namespace {

// Builds the 1024-entry table once, when sine_table is initialised at startup. Peaks of 127 and
// -127 fit an int8_t.
SineTable make_sine_table() {
    SineTable table{};
    for (int i = 0; i < 1024; ++i) {
        const double v = 127.0 * std::sin(i * std::numbers::pi / 180.0);
        table.entries[i] = static_cast<int8_t>(std::lround(v));
    }
    struct Fixed {
        int index;
        int8_t value;
    };
    static const Fixed halfway[] = {{30, 63},   {150, 64},  {390, 63},  {510, 64},  {750, 63}, {870, 64},
                                    {210, -64}, {330, -64}, {570, -64}, {690, -64}, {930, -63}};
    // At these angles the product is 63.5 in size, where a tiny error in sin would decide the
    // rounding, so set values replace the computed ones.
    for (const Fixed& f : halfway) table.entries[f.index] = f.value;
    return table;
}

}  // namespace

const SineTable sine_table = make_sine_table();
