// Writes 256-colour PCX files of the kind the show's picture loader reads.
#include "pcx_writer.h"

static void put16(std::vector<uint8_t>& out, size_t at, int32_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

std::vector<uint8_t> encode_pcx(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                                const Palette6& palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // ZSoft
    out[1] = 5;   // version 3.0 with a 256-colour palette
    out[2] = 1;   // run-length coded
    out[3] = 8;   // bits per pixel per plane
    put16(out, 4, 0);
    put16(out, 6, 0);
    put16(out, 8, width - 1);
    put16(out, 10, height - 1);
    put16(out, 12, 72);
    put16(out, 14, 72);
    out[65] = 1;  // planes
    put16(out, 66, width);
    put16(out, 68, 1);  // palette is colour
    put16(out, 70, width);
    put16(out, 72, height);

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        int32_t x = 0;
        while (x < width) {
            uint8_t v = row[x];
            int32_t n = 1;
            while (x + n < width && n < 63 && row[x + n] == v) ++n;
            if (n > 1 || v >= 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | n));
            }
            out.push_back(v);
            x += n;
        }
    }
    out.push_back(0x0C);
    for (uint8_t c : palette) {
        uint8_t v = static_cast<uint8_t>(c & 63);
        out.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
    }
    return out;
}
