// Drawing the VGA state into the window: the portable conversion, then a nearest-neighbour scale.
#include "host/sdl/presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "font/font.h"
#include "host/program_name.h"
#include "host/reduced_flashing.h"
#include "host/sdl/overlay_text.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/window_system.h"
#include "output/output.h"

namespace {

constexpr int kCursorBlinkMs = 229;  // 16 frames at 70 Hz, as the VGA blinks it
constexpr int kScreenshotWidth = 1600;
constexpr int kScreenshotHeight = 1200;

// The black bars around the 4:3 area.
int bars_around(const CanvasArea& a, int w, int h, SDL_Rect bars[4]) {
    const SDL_Rect all[4] = {{0, 0, w, a.y},
                             {0, a.y + a.height, w, h - a.y - a.height},
                             {0, a.y, a.x, a.height},
                             {a.x + a.width, a.y, w - a.x - a.width, a.height}};
    int n = 0;
    for (const SDL_Rect& r : all) {
        if (r.w > 0 && r.h > 0) bars[n++] = r;
    }
    return n;
}

// The rows a screen row takes with integer scaling in a window of w x h: the most whose 4:3
// width (rounded down, as the area is) still fits.
int integer_rows(int rows, int w, int h) { return std::min(h / rows, (3 * w + 2) / (4 * rows)); }

int screen_rows(const Presenter& p) { return p.shown->mode != 0x13 ? 400 : 200; }

// Where the picture goes in a window of w x h: the largest 4:3 area, or with integer scaling
// the largest whole number of window rows per screen row (200 rows, the text screen 400).
CanvasArea picture_area(const Presenter& p, int w, int h) {
    const int rows = screen_rows(p);
    const int k = integer_rows(rows, w, h);
    if (!p.integer_scale || k < 1) return canvas_area(w, h);
    CanvasArea a;
    a.height = k * rows;
    a.width = a.height * 4 / 3;
    a.x = (w - a.width) / 2;
    a.y = (h - a.height) / 2;
    return a;
}

// What the overlay draws, in window pixels: panels that darken the picture under them to
// keep/256 of its brightness, and the lit glyph pixels of each block at a grey level.
struct Panel {
    SDL_Rect rect;
    int keep;
};
struct Lit {
    uint8_t level;
    std::vector<SDL_Rect> rects;
};
struct OverlayShapes {
    std::vector<Panel> panels;
    std::vector<Lit> lit;
};

constexpr uint8_t kTextLevel = 0xE0;

// A block of lines on its panel, at (x0, y0) in window pixels; alpha 1 draws it whole, towards 0
// it fades out.
void add_text_block(OverlayShapes& shapes, const TextBlock& block, int x0, int y0, int keep, float alpha) {
    if (block.lines.empty() || alpha <= 0) return;
    const TextFont& font = text_face();
    const TextFace& face = block.face;
    const std::vector<std::string>& lines = block.lines;
    const SDL_Rect panel{x0, y0, block.width, block.height};
    shapes.panels.push_back(Panel{panel, 256 - static_cast<int>(static_cast<float>(256 - keep) * alpha)});
    Lit lit{static_cast<uint8_t>(static_cast<float>(kTextLevel) * alpha), {}};
    const int s = face.scale;
    for (size_t l = 0; l < lines.size(); ++l) {
        for (size_t c = 0; c < lines[l].size(); ++c) {
            const auto& glyph = font.glyphs[static_cast<uint8_t>(lines[l][c])];
            const int gx = x0 + face.pad() + static_cast<int>(c) * face.cell_w();
            const int gy = y0 + face.pad() + static_cast<int>(l) * face.cell_h();
            for (int row = 0; row < (face.half ? 8 : 16); ++row) {
                const uint8_t bits = face.half ? glyph[2 * row] | glyph[2 * row + 1] : glyph[row];
                for (int bit = 0; bit < 8;) {
                    if ((bits & (0x80 >> bit)) == 0) {
                        ++bit;
                        continue;
                    }
                    int end = bit;
                    while (end < 8 && (bits & (0x80 >> end)) != 0) ++end;
                    lit.rects.push_back(SDL_Rect{gx + bit * s, gy + row * s, (end - bit) * s, s});
                    bit = end;
                }
            }
        }
    }
    shapes.lit.push_back(std::move(lit));
}

// The help in the middle of the picture, in the largest face whose lines fit it (the full face
// at most one scale for each 600 rows, down to the half face); the position line at the top
// left and the notice at the bottom left, in a face for the picture's height.
OverlayShapes overlay_shapes(const Presenter& p, const CanvasArea& area) {
    OverlayShapes shapes;
    const Overlay& o = p.overlay;
    if (!o.help_rows.empty()) {
        const TextBlock help = help_block(o.help_head, o.help_rows, area.width, area.height);
        add_text_block(shapes, help, area.x + help.x, area.y + help.y, 48, 1);
    }
    const TextFace face{std::max(1, (area.height + 240) / 480), false};
    const int margin = 2 * face.pad();
    const size_t columns = static_cast<size_t>(std::max(1, (area.width - 2 * margin - 2 * face.pad()) / face.cell_w()));
    if (!o.status.empty()) {
        // The pause mark: two bars, the left halves of two cells.
        TextBlock status{face, wrapped(o.pause_mark ? "\xDD\xDD " + o.status : o.status, columns)};
        size_block(status);
        add_text_block(shapes, status, area.x + margin, area.y + margin, 96, o.status_alpha);
    }
    if (!o.notice.empty()) {
        TextBlock notice{face, wrapped(o.notice, columns)};
        size_block(notice);
        add_text_block(shapes, notice, area.x + margin, area.y + area.height - margin - notice.height, 96,
                       o.notice_alpha);
    }
    return shapes;
}

bool overlay_visible(const Presenter& p) {
    const Overlay& o = p.overlay;
    return !o.help_rows.empty() || (!o.status.empty() && o.status_alpha > 0) ||
           (!o.notice.empty() && o.notice_alpha > 0);
}

// Darkens the panels in a locked 32-bit surface.
void dim_panels(const OverlayShapes& shapes, SDL_Surface* surface) {
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    for (const Panel& panel : shapes.panels) {
        SDL_Rect r;
        if (!SDL_IntersectRect(&panel.rect, &whole, &r)) continue;
        const uint32_t keep = static_cast<uint32_t>(panel.keep);
        for (int y = r.y; y < r.y + r.h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                        static_cast<ptrdiff_t>(y) * surface->pitch) +
                            r.x;
            for (int x = 0; x < r.w; ++x) {
                const uint32_t v = row[x];
                row[x] =
                    (((v & 0x00FF00FFu) * keep >> 8) & 0x00FF00FFu) | (((v >> 8) & 0x00FF00FFu) * keep & 0xFF00FF00u);
            }
        }
    }
}

void draw_lit_on_surface(const OverlayShapes& shapes, SDL_Surface* surface) {
    for (const Lit& lit : shapes.lit) {
        SDL_FillRects(surface, lit.rects.data(), static_cast<int>(lit.rects.size()),
                      SDL_MapRGB(surface->format, lit.level, lit.level, lit.level));
    }
}

void draw_overlay_with_renderer(const OverlayShapes& shapes, SDL_Renderer* renderer) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (const Panel& panel : shapes.panels) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, static_cast<Uint8>(std::clamp(255 - panel.keep, 0, 255)));
        SDL_RenderFillRect(renderer, &panel.rect);
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    for (const Lit& lit : shapes.lit) {
        SDL_SetRenderDrawColor(renderer, lit.level, lit.level, lit.level, 255);
        SDL_RenderFillRects(renderer, lit.rects.data(), static_cast<int>(lit.rects.size()));
    }
}

// A window surface we can write as 8-bit components in a 32-bit pixel.
bool surface_is_plain(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

// Draws *p.shown, or the reduced-flashing picture when given; `previous` is what the target
// holds now, when it still holds it.
void draw_to_surface(Presenter& p, const VgaState* previous, const RgbImage* picture) {
    p.surface_holds_shown = false;
    if (picture != nullptr) previous = nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (surface == nullptr || !surface_is_plain(surface)) return;
    // A new surface (the window was resized) holds nothing of ours.
    if (surface != p.drawn_surface || surface->w != p.drawn_w || surface->h != p.drawn_h) previous = nullptr;
    p.drawn_surface = surface;
    p.drawn_w = surface->w;
    p.drawn_h = surface->h;
    const CanvasArea area = picture_area(p, surface->w, surface->h);
    if (previous != nullptr && (area.x != p.drawn_area.x || area.y != p.drawn_area.y ||
                                area.width != p.drawn_area.width || area.height != p.drawn_area.height))
        previous = nullptr;
    p.drawn_area = area;
    if (previous == nullptr) {
        SDL_Rect bars[4];
        const int n = bars_around(area, surface->w, surface->h, bars);
        SDL_FillRects(surface, bars, n, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (area.width <= 0 || SDL_LockSurface(surface) != 0) {
        SDL_UpdateWindowSurface(p.window);
        return;
    }
    const PixelPacking pack{surface->format->Rshift, surface->format->Gshift, surface->format->Bshift};
    uint8_t* origin =
        static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch + 4 * area.x;
    DrawnRows rows{0, area.height};
    if (picture != nullptr) {
        draw_scaled_picture(*picture, p.scaler, pack, origin, surface->pitch, area.width, area.height);
    } else {
        rows = draw_scaled(*p.shown, previous, p.shown_cursor, p.scaler, pack, origin, surface->pitch, area.width,
                           area.height);
    }
    const bool overlay = overlay_visible(p);
    OverlayShapes shapes;
    if (overlay) {
        shapes = overlay_shapes(p, area);
        dim_panels(shapes, surface);
    }
    SDL_UnlockSurface(surface);
    if (overlay) draw_lit_on_surface(shapes, surface);
    if (previous == nullptr) {
        SDL_UpdateWindowSurface(p.window);
    } else if (rows.end > rows.first) {
        // Only the band that changed goes to the display server.
        const SDL_Rect band{area.x, area.y + rows.first, area.width, rows.end - rows.first};
        SDL_UpdateWindowSurfaceRects(p.window, &band, 1);
    }
    p.surface_holds_shown = picture == nullptr;
}

void draw_with_renderer(Presenter& p, const RgbImage* picture) {
    const PictureSize own = native_size(*p.shown);
    const int w = picture != nullptr ? picture->width : own.width;
    const int h = picture != nullptr ? picture->height : own.height;
    if (p.texture == nullptr || p.texture_w != w || p.texture_h != h) {
        if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        p.texture_w = w;
        p.texture_h = h;
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(p.renderer, &out_w, &out_h);
    const CanvasArea area = picture_area(p, out_w, out_h);
    SDL_Rect bars[4];
    const int n = bars_around(area, out_w, out_h, bars);
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(p.renderer, bars, n);
    void* pixels = nullptr;
    int pitch = 0;
    // The picture at its own size; the GPU scales it. A locked streaming texture holds
    // nothing of the last picture, so it is drawn whole.
    if (p.texture != nullptr && SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) == 0) {
        if (picture != nullptr) {
            draw_scaled_picture(*picture, p.scaler, PixelPacking{}, static_cast<uint8_t*>(pixels), pitch, w, h);
        } else {
            draw_scaled(*p.shown, nullptr, p.shown_cursor, p.scaler, PixelPacking{}, static_cast<uint8_t*>(pixels),
                        pitch, w, h);
        }
        SDL_UnlockTexture(p.texture);
        const SDL_Rect target{area.x, area.y, area.width, area.height};
        SDL_RenderCopy(p.renderer, p.texture, nullptr, &target);
    }
    if (overlay_visible(p)) draw_overlay_with_renderer(overlay_shapes(p, area), p.renderer);
    SDL_RenderPresent(p.renderer);
}

// Mesa's llvmpipe and its kin rasterise on the CPU, at a far higher cost than our own scaling.
bool gl_is_software() {
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (name == nullptr) return false;
    const std::string renderer(reinterpret_cast<const char*>(name));
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
           renderer.find("Software") != std::string::npos;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool open_presenter(Presenter& p) {
    // Without a GPU, Direct3D or GL would be a rasteriser on the CPU: the window draws itself.
    // GL that still turns out to be llvmpipe is rejected below.
    if (gpu_may_be_there())
        p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    if (p.renderer != nullptr && SDL_GetRendererInfo(p.renderer, &info) == 0 &&
        std::strncmp(info.name, "opengl", 6) == 0 && gl_is_software()) {
        SDL_DestroyRenderer(p.renderer);
        p.renderer = nullptr;
    }
    if (p.renderer != nullptr) {
        p.waits_for_refresh = SDL_GetRendererInfo(p.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        return true;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (surface != nullptr && surface_is_plain(surface)) return true;
    p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    return p.renderer != nullptr;
}

void close_presenter(Presenter& p) {
    if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
    if (p.renderer != nullptr) SDL_DestroyRenderer(p.renderer);
    p.texture = nullptr;
    p.renderer = nullptr;
}

namespace {

// What present does with reduced flashing on.
enum class Reduced { NotShown, Unchanged, Drawn };

// The reduced-flashing picture for now (or, while the show surveys or replays, the one shown
// so far); NotShown when there is none and the machine's state is shown instead.
Reduced present_reduced(Presenter& p) {
    if (!p.reduce_flashing) return Reduced::NotShown;
    uint64_t time = p.reduced_time;
    const bool held = p.link->picture_held.load(std::memory_order_relaxed);
    if (held ? !p.reduced_shown : !reduced_picture_at(paced_machine_now_ns(*p.link), p.reduced, time))
        return Reduced::NotShown;
    const bool overlay = overlay_visible(p);
    if (overlay || p.overlay_drawn) p.dirty = true;
    p.overlay_drawn = overlay;
    if (!p.dirty && p.reduced_shown && time == p.reduced_time) return Reduced::Unchanged;
    p.reduced_time = time;
    p.reduced_shown = true;
    p.dirty = false;
    if (p.renderer != nullptr) {
        draw_with_renderer(p, &p.reduced);
    } else {
        draw_to_surface(p, nullptr, &p.reduced);
    }
    return Reduced::Drawn;
}

}  // namespace

bool present(Presenter& p) {
    const Reduced reduced = present_reduced(p);
    if (reduced != Reduced::NotShown) return reduced == Reduced::Drawn;
    if (p.reduced_shown) {
        p.reduced_shown = false;
        p.dirty = true;
    }
    {
        Machine& m = machine();
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        // While the show surveys or replays for a seek, the picture stays as it was.
        const bool held = p.link->picture_held.load(std::memory_order_relaxed);
        std::memcpy(p.fresh.get(), held ? p.shown.get() : &m.vga, sizeof(VgaState));
    }
    const bool cursor_on = p.fresh->mode != 0x13 && (now_ms() / kCursorBlinkMs) % 2 == 0;
    // What the host draws over the picture is drawn afresh with it, and goes with a redraw.
    const bool overlay = overlay_visible(p);
    if (overlay || p.overlay_drawn) p.dirty = true;
    p.overlay_drawn = overlay;
    if (!p.dirty && cursor_on == p.shown_cursor && std::memcmp(p.fresh.get(), p.shown.get(), sizeof(VgaState)) == 0)
        return false;
    std::swap(p.fresh, p.shown);
    // After the swap *p.fresh is the state drawn last.
    const VgaState* previous =
        p.surface_holds_shown && !p.dirty && cursor_on == p.shown_cursor ? p.fresh.get() : nullptr;
    p.shown_cursor = cursor_on;
    p.dirty = false;
    if (p.renderer != nullptr) {
        draw_with_renderer(p, nullptr);
    } else {
        draw_to_surface(p, previous, nullptr);
    }
    return true;
}

int integer_factor(const Presenter& p) {
    if (!p.integer_scale) return 0;
    int w = 0, h = 0;
    if (p.renderer != nullptr) {
        SDL_GetRendererOutputSize(p.renderer, &w, &h);
    } else {
        SDL_GetWindowSizeInPixels(p.window, &w, &h);
    }
    return std::max(0, integer_rows(screen_rows(p), w, h));
}

std::string save_screenshot(const Presenter& p) {
    RgbImage image;
    if (p.reduced_shown) {
        scale_to_canvas(p.reduced, kScreenshotWidth, kScreenshotHeight, image);
    } else {
        render_canvas(*p.shown, kScreenshotWidth, kScreenshotHeight, image, p.shown_cursor);
    }
    std::vector<std::string> names;
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "intro-shot-%03d.png", n);
        names.emplace_back(name);
    }
    std::vector<uint8_t> bytes;
    std::string taken, error;
    if (encode_png(image, bytes, error) && write_new_file(names, bytes.data(), bytes.size(), taken, error)) {
        std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name(), taken.c_str());
        return taken;
    }
    std::fprintf(stderr, "%s: cannot save a screenshot: %s\n", program_name(), error.c_str());
    return "";
}
