// Picture records and the PCX-coded picture loader.
#include <cstdio>
#include <cstring>
#include <memory>

#include "assets/assets.h"
#include "assets/regular_file.h"

Picture logo_picture;
Picture ruvo_picture;
Picture inner_picture;
Picture tile_picture;

void reset_pictures() {
    for (Picture* p : {&logo_picture, &ruvo_picture, &inner_picture, &tile_picture}) {
        p->pixels.clear();
        p->pixels.shrink_to_fit();
        std::memset(p->palette, 0, sizeof p->palette);
    }
}

namespace {

constexpr long long kHeaderBytes = 128;
constexpr long long kPaletteBytes = 768;

}  // namespace

// The body runs from byte 128 to the palette in the last 768 bytes. It is decoded as it
// is read, so nothing is allocated by what the file's size claims; pixels that the body
// does not reach stay 0. A file shorter than 896 bytes has no body; its palette is read
// when it holds at least 768 bytes.
void load_picture(Picture& picture, const char* file_name, int32_t width, int32_t height) {
    const size_t total = (width > 0 && height > 0) ? size_t(width) * size_t(height) : 0;
    long long size = 0;
    File f = open_regular_file(file_name, size);
    picture.pixels.assign(total, 0);
    if (!f) return;

    if (size >= kPaletteBytes) {
        uint8_t bytes[768];
        if (std::fseek(f.get(), static_cast<long>(size - kPaletteBytes), SEEK_SET) == 0 &&
            std::fread(bytes, 1, sizeof bytes, f.get()) == sizeof bytes) {
            for (int i = 0; i < 768; ++i) picture.palette[i] = bytes[i] >> 2;
        }
    }

    long long body = size - kHeaderBytes - kPaletteBytes;
    if (body <= 0 || std::fseek(f.get(), kHeaderBytes, SEEK_SET) != 0) return;

    uint8_t* out = picture.pixels.data();
    size_t i = 0;
    uint8_t chunk[4096];
    size_t have = 0, at = 0;
    // Next body byte, or -1 at the end of the body.
    auto next = [&]() -> int {
        if (at == have) {
            if (body <= 0) return -1;
            const size_t want = body < static_cast<long long>(sizeof chunk) ? size_t(body) : sizeof chunk;
            have = std::fread(chunk, 1, want, f.get());
            at = 0;
            if (have == 0) {
                body = 0;
                return -1;
            }
            body -= static_cast<long long>(have);
        }
        return chunk[at++];
    };
    while (i < total) {
        const int c = next();
        if (c < 0) break;
        if ((c & 0xC0) == 0xC0) {
            const int v = next();
            if (v < 0) break;  // a run cut by the end of the body writes nothing
            size_t n = static_cast<size_t>(c & 0x3F);
            if (n > total - i) n = total - i;
            std::memset(out + i, v, n);
            i += n;
        } else {
            out[i++] = static_cast<uint8_t>(c);
        }
    }
}
