// Placeholder until the scene is built.
#include "scenes/scenes.h"

void run_pull_back_reveal(Picture&) {}
