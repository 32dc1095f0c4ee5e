// Drawing the VGA state into the window: through a GPU renderer, or straight into the window's surface.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "host/sdl/show_link.h"
#include "machine/machine.h"

// What the window draws over the picture, in the PC's text face (code page 437), never part of
// the picture itself or of a screenshot: the help in the middle, the on-screen display's
// position line at the top left (with a pause mark), a notice at the bottom left; the last two
// fade out as their alpha falls from 1 to 0.
struct Overlay {
    std::vector<std::string> help_head;
    std::vector<std::pair<std::string, std::string>> help_rows;  // keys, what they do
    bool pause_mark = false;
    std::string status;
    float status_alpha = 0;
    std::string notice;
    float notice_alpha = 0;
};

struct Presenter {
    const ShowLink* link = nullptr;  // whether the picture is held, and the paced clock
    // The reduced-flashing mode: when on, the limiter's picture for now is shown.
    bool reduce_flashing = false;
    bool reduced_shown = false;  // the window shows `reduced`
    RgbImage reduced;
    uint64_t reduced_time = 0;  // the grid instant it was made for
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
    bool surface_holds_shown = false;            // the window surface still shows *shown
    const SDL_Surface* drawn_surface = nullptr;  // the surface drawn last, and its size
    int drawn_w = 0, drawn_h = 0;
    CanvasArea drawn_area;
    bool integer_scale = false;  // each source row the same whole number of screen rows
    Overlay overlay;
    bool overlay_drawn = false;  // the last drawing had some of it
};

// Picks the way to draw; false with SDL's error when there is none.
bool open_presenter(Presenter& p);
void close_presenter(Presenter& p);

// Copies the VGA state and draws it when it (or the cursor phase) changed or the window needs
// it; true when it drew.
bool present(Presenter& p);

// With integer scaling, the window rows each screen row takes now (0 when the window is too
// small for one); 0 without it.
int integer_factor(const Presenter& p);

// The picture on the screen (without what the host draws over it), 4:3 at 1600 x 1200, into
// the first intro-shot-NNN.png here that no file has (never over a file, see write_new_file);
// the file's name, or empty when it could not be saved.
std::string save_screenshot(const Presenter& p);
