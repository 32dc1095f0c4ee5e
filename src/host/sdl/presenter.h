// Drawing the VGA state into the window: through a GPU renderer, or straight into the window's surface.
#pragma once

#include <SDL.h>

#include <memory>

#include "display/display.h"
#include "machine/machine.h"

struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // none: we scale into the window surface ourselves
    bool waits_for_refresh = false;    // the renderer presents in step with the display
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    std::unique_ptr<VgaState> fresh = std::make_unique<VgaState>();
    std::unique_ptr<VgaState> shown = std::make_unique<VgaState>();
    bool shown_cursor = false;
    bool dirty = true;  // draw even when the state did not change (exposed, resized)
    Scaler scaler;
    bool surface_holds_shown = false;  // the window surface still shows *shown
    const SDL_Surface* drawn_surface = nullptr;  // the surface drawn last, and its size
    int drawn_w = 0, drawn_h = 0;
};

// Picks the way to draw; false with SDL's error when there is none.
bool open_presenter(Presenter& p);
void close_presenter(Presenter& p);

// Copies the VGA state and draws it when it (or the cursor phase) changed or the window needs
// it; true when it drew.
bool present(Presenter& p);

// What is on the screen, 4:3 at 1600 x 1200, into the first free intro-shot-NNN.png here.
void save_screenshot(const Presenter& p);
