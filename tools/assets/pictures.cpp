// write_pictures: draws the show's pictures and glyphs and writes them, with PNG previews on request.
#include <cstdio>
#include <string>

#include "art.h"
#include "files/one_line.h"
#include "generators.h"
#include "glyph_writer.h"
#include "machine/machine.h"
#include "pcx_writer.h"

namespace {

bool preview(WholeFileSet& files, const std::string& path, int32_t w, int32_t h, const std::vector<uint8_t>& pixels,
             const Palette6& palette, int32_t scale) {
    const std::vector<uint8_t> bytes = preview_png(w, h, pixels, palette, scale);
    if (!bytes.empty()) return add_or_complain(files, path, bytes);
    std::fprintf(stderr, "make-assets: cannot write %s: the PNG writer failed; nothing written\n",
                 one_line(path).c_str());
    return false;
}

// All glyphs, each drawn as the finale draws it at (160, y), one band of 50 rows per glyph.
std::vector<uint8_t> contact_sheet(const std::vector<Glyph>& glyphs, int32_t& height) {
    constexpr int32_t band = 50;
    height = band * static_cast<int32_t>(glyphs.size());
    std::vector<uint8_t> sheet(static_cast<size_t>(320 * height), 0);
    for (size_t n = 0; n < glyphs.size(); ++n) {
        const Glyph& g = glyphs[n];
        int32_t ox = 160 + g.x_offset;
        int32_t oy = static_cast<int32_t>(n) * band + 25 - 122 + 130 + g.y_offset;
        for (int32_t y = 0; y < g.height; ++y) {
            for (int32_t x = 0; x < g.width; ++x) {
                uint8_t v = g.pixels[static_cast<size_t>(y * g.width + x)];
                int32_t sx = ox + x;
                int32_t sy = oy + y;
                if (v == 0 || sx < 0 || sx >= 320 || sy < 0 || sy >= height) continue;
                sheet[static_cast<size_t>(sy * 320 + sx)] = v;
            }
        }
    }
    return sheet;
}

}  // namespace

bool add_or_complain(WholeFileSet& files, const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (whole_file_set_add(files, path, bytes.data(), bytes.size(), error)) return true;
    // A stop is reported by the caller.
    if (stop_signal() == 0) std::fprintf(stderr, "make-assets: %s; nothing written\n", one_line(error).c_str());
    return false;
}

bool commit_or_complain(WholeFileSet& files) {
    std::string error;
    if (whole_file_set_commit(files, error)) return true;
    std::fprintf(stderr, "make-assets: %s\n", one_line(error).c_str());
    return false;
}

bool write_pictures(const std::string& folder, bool with_preview) {
    WholeFileSet files;
    return write_pictures(folder, with_preview, files) && commit_or_complain(files);
}

bool write_pictures(const std::string& folder, bool with_preview, WholeFileSet& files) {
    const std::string dir = folder + "/";
    auto write_or_complain = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        return add_or_complain(files, path, bytes);
    };
    // Each file is written as soon as it is drawn, so that a folder that cannot be written fails early.
    Art ruvo = draw_ruvo();
    if (!write_or_complain(dir + kRuvoFile, encode_pcx(ruvo.width, ruvo.height, ruvo.pixels, ruvo.palette)))
        return false;
    Art inner = draw_inner();
    if (!write_or_complain(dir + kInnerFile, encode_pcx(inner.width, inner.height, inner.pixels, inner.palette)))
        return false;
    Art logo = draw_logo(ruvo.palette);
    if (!write_or_complain(dir + kLogoFile, encode_pcx(logo.width, logo.height, logo.pixels, logo.palette)))
        return false;
    Art tile = draw_tile();
    if (!write_or_complain(dir + kTileFile, encode_pcx(tile.width, tile.height, tile.pixels, tile.palette)))
        return false;
    std::vector<Glyph> glyphs = draw_glyphs();
    if (!write_or_complain(dir + kGlyphFile, encode_glyph_sheet(glyphs))) return false;
    if (!with_preview) return true;

    std::vector<uint8_t> tile40(tile.pixels.begin(), tile.pixels.begin() + 1600);
    int32_t sheet_h = 0;
    std::vector<uint8_t> sheet = contact_sheet(glyphs, sheet_h);
    // The logo as the wave scene first shows it: over rows 160..359 of the night scene.
    std::vector<uint8_t> over(ruvo.pixels.begin() + 160 * 320, ruvo.pixels.begin() + 360 * 320);
    for (size_t i = 0; i < over.size(); ++i) {
        if (logo.pixels[i] != 0) over[i] = logo.pixels[i];
    }
    // The gate with a still flame where the show burns its two (rows 62..99, 8 columns each).
    std::vector<uint8_t> lit = inner.pixels;
    for (int32_t x0 : {105, 216}) {
        for (int32_t y = 62; y <= 99; ++y) {
            for (int32_t x = x0; x < x0 + 8; ++x) {
                int32_t across = 2 * (x - x0) - 7;  // -7..7
                int32_t height = 99 - y;            // 0 at the base
                int32_t heat = 43 - height * 43 / 38 - across * across * (10 + height) / 60;
                if (heat > 0) lit[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(255 - heat);
            }
        }
    }
    Palette6 pulse = ruvo.palette;
    set_colour(pulse, 255, {63, 31, 31});
    return preview(files, dir + "ruvo.png", ruvo.width, ruvo.height, ruvo.pixels, ruvo.palette, 2) &&
           preview(files, dir + "ruvoin.png", inner.width, inner.height, inner.pixels, inner.palette, 2) &&
           preview(files, dir + "ruvoin_flames.png", inner.width, inner.height, lit, inner.palette, 2) &&
           preview(files, dir + "velk.png", logo.width, logo.height, logo.pixels, logo.palette, 2) &&
           preview(files, dir + "velk_over_ruvo.png", 320, 200, over, pulse, 2) &&
           preview(files, dir + "pal.png", 40, 40, tile40, tile.palette, 8) &&
           preview(files, dir + "text.png", 320, sheet_h, sheet, finale_palette(), 2);
}
