// write_icon: the logo as a square desktop icon, transparent around it (make-icon).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "art.h"
#include "files/one_line.h"
#include "files/whole_file.h"
#include "generators.h"
#include "output/output.h"

bool write_icon(const std::string& path, int32_t size) {
    const Art ruvo = draw_ruvo();
    const Art logo = draw_logo(ruvo.palette);
    Palette6 palette = logo.palette;
    set_colour(palette, 255, {63, 31, 31});  // the outline as the wave scene's pulse lights it

    // The logo's bounding box, scaled (nearest neighbour) to fill the icon's width less a margin.
    int32_t left = logo.width, right = -1, top = logo.height, bottom = -1;
    for (int32_t y = 0; y < logo.height; ++y) {
        for (int32_t x = 0; x < logo.width; ++x) {
            if (logo.pixels[static_cast<size_t>(y * logo.width + x)] == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(size * size) * 4, 0);
    if (right >= left) {
        const int32_t w = right - left + 1, h = bottom - top + 1;
        // The logo is drawn for the show's screen, where a pixel is 1.2 times taller than wide;
        // an icon's pixels are square, so its rows are stretched by 6/5.
        const int32_t shown_h = h * 6 / 5;
        const int32_t room = size - size / 16;
        // Drawn size: the shown box scaled by room / max(w, shown_h), kept in whole icon pixels.
        const int32_t dw = w * room / std::max(w, shown_h), dh = shown_h * room / std::max(w, shown_h);
        const int32_t ox = (size - dw) / 2, oy = (size - dh) / 2;
        for (int32_t y = 0; y < dh; ++y) {
            for (int32_t x = 0; x < dw; ++x) {
                const int32_t sx = left + x * w / dw, sy = top + y * h / dh;
                const uint8_t index = logo.pixels[static_cast<size_t>(sy * logo.width + sx)];
                if (index == 0) continue;
                uint8_t* out = &rgba[static_cast<size_t>((oy + y) * size + ox + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    const int32_t v = palette[static_cast<size_t>(index) * 3 + static_cast<size_t>(k)] & 63;
                    out[k] = static_cast<uint8_t>((v << 2) | (v >> 4));
                }
                out[3] = 255;
            }
        }
    }
    // Made in memory and written whole, so that a failed run leaves no half icon.
    std::vector<uint8_t> bytes;
    std::string error;
    if (encode_png(size, size, 4, rgba.data(), bytes, error) &&
        write_whole_file(path, bytes.data(), bytes.size(), error))
        return true;
    std::fprintf(stderr, "make-assets: cannot write %s\n", one_line(path).c_str());
    return false;
}
