// libFuzzer target: the picture loader at the show's picture sizes (the first input byte picks
// the size), checked against a plain in-memory decoding of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "scratch_file.h"

namespace {

struct Size {
    int32_t width;
    int32_t height;
};

// The show's sizes, and a tiny one whose runs are mostly cut at the end.
constexpr Size kSizes[] = {{320, 200}, {320, 400}, {50, 50}, {3, 2}};

// What the loader must make of the file: the body between the header and the palette decoded
// until the pixels are full or the body ends (a run without its colour byte writes nothing),
// pixels not reached 0, and the palette taken from the last 768 bytes when there are that many.
void expected_picture(const uint8_t* file, size_t size, size_t total, std::vector<uint8_t>& pixels,
                      uint8_t (&palette)[768]) {
    pixels.assign(total, 0);
    std::memset(palette, 0, sizeof palette);
    if (size >= 768) {
        for (size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(file[size - 768 + i] >> 2);
    }
    if (size <= 896) return;
    const uint8_t* body = file + 128;
    const size_t length = size - 896;
    size_t i = 0, k = 0;
    while (i < total && k < length) {
        const uint8_t c = body[k++];
        if ((c & 0xC0) != 0xC0) {
            pixels[i++] = c;
            continue;
        }
        if (k == length) break;
        const uint8_t v = body[k++];
        for (int n = c & 0x3F; n > 0 && i < total; --n) pixels[i++] = v;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile scratch;
    if (size == 0) return 0;
    const Size s = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
    const uint8_t* file = data + 1;
    const size_t file_size = size - 1;

    Picture picture;
    load_picture(picture, scratch.write(file, file_size), s.width, s.height);

    std::vector<uint8_t> pixels;
    uint8_t palette[768];
    expected_picture(file, file_size, static_cast<size_t>(s.width) * static_cast<size_t>(s.height), pixels, palette);
    if (picture.pixels != pixels) std::abort();
    if (std::memcmp(picture.palette, palette, sizeof palette) != 0) std::abort();
    return 0;
}
