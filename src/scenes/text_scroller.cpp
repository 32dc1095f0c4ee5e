// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_text_scroller() {}

const uint8_t scroller_palette[768] = {};
void draw_glyph_keyed(const GlyphSheet&, uint8_t*, int32_t, int32_t, int32_t) {}
void smoke_filter(uint8_t*) {}
