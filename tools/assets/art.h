// The show's pictures and glyphs, each drawn by code.
#pragma once

#include <vector>

#include "art_common.h"
#include "glyph_writer.h"

Art draw_ruvo();   // 320 x 400 night scene with the temple
Art draw_inner();  // 320 x 200 the gate close up, with brazier niches
// What stands at a pixel of the gate close up, for checks of its composition.
enum class GatePart { wall, frame, door, niche };
GatePart gate_part(int32_t x, int32_t y);
Art draw_logo(const Palette6& ruvo_palette);  // 320 x 200 "VELK studio" in the ruvo colours
Art draw_tile();                              // 50 x 50 ornament tile with its cyclic palette
Palette6 finale_palette();                    // the finale's colours, for previews
std::vector<Glyph> draw_glyphs();             // the finale's words, last the studio's name

// Where the ramps of the night scene's palette lie; the logo is drawn from them too.
namespace ruvo_colours {
constexpr Ramp sky{1, 32};
constexpr Ramp star{33, 8};
constexpr Ramp moon{41, 24};
constexpr Ramp cloud{65, 24};
constexpr Ramp hills{89, 12};
constexpr Ramp rock{101, 32};
constexpr Ramp stone{133, 32};
constexpr Ramp fire{165, 16};
constexpr Ramp moss{181, 16};
constexpr Ramp gold{197, 32};
constexpr Ramp ice{229, 26};
constexpr uint8_t pulse = 255;  // never in the night scene: the wave scene pulses it
}  // namespace ruvo_colours
