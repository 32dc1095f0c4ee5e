// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_inner_zoom(Picture&) {}
