// The output kit: PNG pictures read back through libpng, the WAV header, files written whole.
#include "output/output.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The PNG's pixels in the given libpng format; empty when libpng cannot read it.
std::vector<uint8_t> read_png(const std::vector<uint8_t>& bytes, uint32_t format, uint32_t& width, uint32_t& height) {
    // Zeroed because libpng's simplified reader needs a null opaque pointer and the version set
    // before the first call.
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, bytes.data(), bytes.size())) return {};
    // The format must be chosen between the two read calls: the first fills in width and height,
    // and PNG_IMAGE_SIZE multiplies them by the format's channels, so 3 by 2 pixels take 18 bytes
    // as RGB and 24 as RGBA.
    read.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    // A row stride of 0 asks for tightly packed rows, which lets callers compare the result
    // directly with their source. On failure width and height keep the caller's values.
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) return {};
    width = read.width;
    height = read.height;
    return pixels;
}

// Reads four bytes, lowest first, without a bounds check, so the size has to be asserted
// beforehand.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(OutputPng, RgbAndRgbaReadBack) {
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Colours under low alpha, such as 200, 201, 202 at alpha 1, would come back changed if the
    // encoder premultiplied them.
    const std::vector<uint8_t> rgba = {255, 0, 0, 0,  1, 2, 3, 128, 9,   8,   7,   255,
                                       4,   5, 6, 64, 0, 0, 0, 0,   200, 201, 202, 1};
    const struct {
        int channels;
        const std::vector<uint8_t>& pixels;
        uint32_t format;
    } cases[] = {{3, rgb, PNG_FORMAT_RGB}, {4, rgba, PNG_FORMAT_RGBA}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(3, 2, c.channels, c.pixels.data(), bytes, error)) << error;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(read_png(bytes, c.format, w, h), c.pixels) << c.channels;
        EXPECT_EQ(w, 3u);
        EXPECT_EQ(h, 2u);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // A zero width and a channel count of 2 are each refused, though the pixel pointer is valid.
    EXPECT_FALSE(encode_png(0, 2, 3, rgb.data(), bytes, error));
    EXPECT_FALSE(encode_png(3, 2, 2, rgb.data(), bytes, error));
    EXPECT_EQ(error, "empty or inconsistent picture");
}

TEST(OutputPng, WritesWholeOrSaysWhy) {
    RgbImage image;
    image.width = 3;
    image.height = 2;
    image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::string path = testing::TempDir() + "output_test.png";
    std::string error;
    ASSERT_TRUE(write_png(path, image, error)) << error;
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(pixels, image.rgb);
    std::remove(path.c_str());

    EXPECT_FALSE(write_png("/nonexistent-folder/x.png", image, error));
    EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos);
    // A failed write is told once, by the caller, with the system's reason; libpng says nothing.
    testing::internal::CaptureStderr();
    // On Linux this device opens normally but fails writes for lack of space, so the error arises
    // after the open, unlike the missing folder above.
    EXPECT_FALSE(write_png("/dev/full", image, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    // Four pixels are declared but the rgb vector stays empty; the encoder's reason must come back
    // behind the path.
    RgbImage broken;
    broken.width = 2;
    broken.height = 2;
    EXPECT_FALSE(write_png(path, broken, error));
    EXPECT_EQ(error, "cannot write " + path + ": empty or inconsistent picture");
}

TEST(OutputWav, HeaderThenLittleEndianSamples) {
    const std::vector<int16_t> stereo = {1, -1, 0x1234, -32768};
    const std::vector<uint8_t> b = wav_bytes(stereo, 22222);
    ASSERT_EQ(b.size(), 44u + 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 of header remain, plus 8 of samples,
    // giving 44.
    EXPECT_EQ(u32_at(b, 4), 36u + 8u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(b, 16), 16u);
    // Two neighbouring 16-bit fields are checked in one read, the earlier one in the low half: 1
    // and 2 make 0x00020001.
    EXPECT_EQ(u32_at(b, 20), 1u | 2u << 16);  // PCM, two channels
    EXPECT_EQ(u32_at(b, 24), 22222u);
    EXPECT_EQ(u32_at(b, 28), 22222u * 4);
    EXPECT_EQ(u32_at(b, 32), 4u | 16u << 16);  // four bytes a frame, 16 bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32_at(b, 40), 8u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
              (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 0x34, 0x12, 0, 0x80}));
    // No samples still yield a complete header.
    EXPECT_EQ(wav_bytes({}, 8000).size(), 44u);
}
