// Drawing the VGA state into the window: the portable conversion, then a nearest-neighbour scale.
#include "host/sdl/presenter.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kCursorBlinkMs = 229;  // 16 frames at 70 Hz, as the VGA blinks it
constexpr int kScreenshotWidth = 1600;
constexpr int kScreenshotHeight = 1200;

struct Packing {
    int r_shift = 16, g_shift = 8, b_shift = 0;
};

// Nearest neighbour into 32-bit pixels: window column x shows source column x * iw / w, so each
// source pixel fills a run of columns; a repeated source row is copied from the one above.
void scale_into(const RgbImage& image, uint8_t* pixels, int pitch, int width, int height, Packing pack) {
    std::vector<int> runs(static_cast<size_t>(image.width), 0);
    for (int x = 0; x < width; ++x) ++runs[static_cast<size_t>(int64_t(x) * image.width / width)];
    int last_sy = -1;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
        const int sy = static_cast<int>(int64_t(y) * image.height / height);
        if (sy == last_sy) {
            std::memcpy(row, pixels + static_cast<ptrdiff_t>(y - 1) * pitch, static_cast<size_t>(width) * 4);
            continue;
        }
        last_sy = sy;
        const uint8_t* src = image.rgb.data() + static_cast<size_t>(sy) * image.width * 3;
        for (int sx = 0; sx < image.width; ++sx, src += 3) {
            const uint32_t v =
                uint32_t(src[0]) << pack.r_shift | uint32_t(src[1]) << pack.g_shift | uint32_t(src[2]) << pack.b_shift;
            for (int k = runs[static_cast<size_t>(sx)]; k > 0; --k) *row++ = v;
        }
    }
}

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

// A window surface we can write as 8-bit components in a 32-bit pixel.
bool surface_is_plain(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

void draw_to_surface(Presenter& p) {
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (surface == nullptr || !surface_is_plain(surface)) return;
    const CanvasArea area = canvas_area(surface->w, surface->h);
    SDL_Rect bars[4];
    const int n = bars_around(area, surface->w, surface->h, bars);
    SDL_FillRects(surface, bars, n, SDL_MapRGB(surface->format, 0, 0, 0));
    if (area.width > 0 && SDL_LockSurface(surface) == 0) {
        const Packing pack{surface->format->Rshift, surface->format->Gshift, surface->format->Bshift};
        uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch + 4 * area.x;
        scale_into(p.native, origin, surface->pitch, area.width, area.height, pack);
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(p.window);
}

void draw_with_renderer(Presenter& p) {
    if (p.texture == nullptr || p.texture_w != p.native.width || p.texture_h != p.native.height) {
        if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      p.native.width, p.native.height);
        p.texture_w = p.native.width;
        p.texture_h = p.native.height;
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(p.renderer, &out_w, &out_h);
    const CanvasArea area = canvas_area(out_w, out_h);
    SDL_Rect bars[4];
    const int n = bars_around(area, out_w, out_h, bars);
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(p.renderer, bars, n);
    void* pixels = nullptr;
    int pitch = 0;
    if (p.texture != nullptr && SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) == 0) {
        scale_into(p.native, static_cast<uint8_t*>(pixels), pitch, p.native.width, p.native.height, Packing{});
        SDL_UnlockTexture(p.texture);
        const SDL_Rect target{area.x, area.y, area.width, area.height};
        SDL_RenderCopy(p.renderer, p.texture, nullptr, &target);
    }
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

bool present(Presenter& p) {
    {
        Machine& m = machine();
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        std::memcpy(p.fresh.get(), &m.vga, sizeof(VgaState));
    }
    const bool cursor_on = p.fresh->mode != 0x13 && (now_ms() / kCursorBlinkMs) % 2 == 0;
    if (!p.dirty && cursor_on == p.shown_cursor && std::memcmp(p.fresh.get(), p.shown.get(), sizeof(VgaState)) == 0)
        return false;
    std::swap(p.fresh, p.shown);
    p.shown_cursor = cursor_on;
    p.dirty = false;
    render_native(*p.shown, p.native, cursor_on);
    if (p.renderer != nullptr) {
        draw_with_renderer(p);
    } else {
        draw_to_surface(p);
    }
    return true;
}

void save_screenshot(const Presenter& p) {
    char name[32];
    for (int n = 1; n < 1000; ++n) {
        std::snprintf(name, sizeof name, "intro-shot-%03d.png", n);
        struct stat st {};
        if (stat(name, &st) != 0) break;
    }
    RgbImage image;
    render_canvas(*p.shown, kScreenshotWidth, kScreenshotHeight, image, p.shown_cursor);
    std::string error;
    if (write_png(name, image, &error)) {
        std::fprintf(stderr, "intro: screenshot saved as %s\n", name);
    } else {
        std::fprintf(stderr, "intro: cannot save a screenshot: %s\n", error.c_str());
    }
}
