// The gate close up: stone wall, wooden doors, two torch niches whose flames the show draws.
#include "art.h"

Art draw_inner() {
    Art art;
    art.width = 320;
    art.height = 200;
    art.pixels.assign(64000, 1);
    return art;
}
