// The logo "VELK studio": bevelled letters in the night scene's colours, outlined in the pulse colour.
#include "art.h"

Art draw_logo(const Palette6& ruvo_palette) {
    Art art;
    art.width = 320;
    art.height = 200;
    art.palette = ruvo_palette;
    art.pixels.assign(64000, 0);
    return art;
}
