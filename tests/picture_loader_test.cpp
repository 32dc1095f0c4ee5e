// The picture loader against an independent writer's files and the run-length code's corners.
#include <gtest/gtest.h>
#include "assets/assets.h"
#include "test_files.h"
#include "test_system.h"

namespace {

std::vector<uint8_t> load(const std::vector<uint8_t>& body, int w, int h) {
    TempFolder dir;
    Picture p;
    load_picture(p, dir.write("p.spr", picture_file(body)).c_str(), w, h);
    return p.pixels;
}

}  // namespace

TEST(PictureLoader, ReadsWhatAnIndependentDecoderReads) {
    const struct {
        const char* name;
        int w, h;
    } fixtures[] = {{"gradient-320x200", 320, 200}, {"plasma-320x400", 320, 400}, {"plasma-50x50", 50, 50}};
    for (const auto& f : fixtures) {
        Picture p;
        load_picture(p, fixture_path(std::string("pcx/") + f.name + ".pcx").c_str(), f.w, f.h);
        EXPECT_EQ(p.pixels, read_fixture(std::string("pcx/") + f.name + ".pixels")) << f.name;
        const std::vector<uint8_t> palette = read_fixture(std::string("pcx/") + f.name + ".palette");
        ASSERT_EQ(palette.size(), 768u);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(p.palette[i], palette[i] >> 2) << f.name << " palette byte " << i;
    }
}

TEST(PictureLoader, RunLengthBodies) {
    const struct {
        const char* what;
        std::vector<uint8_t> body;
        int w, h;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"run then pixel", {0xC3, 0x05, 0x07}, 2, 2, {5, 5, 5, 7}},
        {"zero count writes nothing", {0xC0, 0x09, 0x01, 0x02, 0x03, 0x04}, 2, 2, {1, 2, 3, 4}},
        {"a run cut at the end of the picture", {0xFF, 0x01}, 2, 2, {1, 1, 1, 1}},
        {"trailing bytes and the 0x0C marker", {0x01, 0x02, 0x03, 0x04, 0x0C, 0xC5, 0x09}, 2, 2, {1, 2, 3, 4}},
        {"index 0xC0 and above only as a run", {0xC1, 0xC0, 0xC1, 0xFF, 0x10, 0xBF}, 2, 2, {0xC0, 0xFF, 0x10, 0xBF}},
        {"runs cross rows", {0xC3, 0x08, 0x02}, 2, 2, {8, 8, 8, 2}},
        {"a short body leaves zeros", {0x07}, 2, 2, {7, 0, 0, 0}},
        {"a run opener as the last body byte", {0x06, 0xC2}, 2, 2, {6, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(load(c.body, c.w, c.h), c.pixels) << c.what;
}

TEST(PictureLoader, PaletteIsShiftedToSixBits) {
    TempFolder dir;
    std::vector<uint8_t> f = picture_file({0x01});
    const size_t pal = f.size() - 768;
    f[pal] = 0xFF;
    f[pal + 1] = 0xFC;
    f[pal + 2] = 0x03;
    Picture p;
    load_picture(p, dir.write("p.spr", f).c_str(), 1, 1);
    EXPECT_EQ(p.palette[0], 63);
    EXPECT_EQ(p.palette[1], 63);
    EXPECT_EQ(p.palette[2], 0);
    EXPECT_EQ(p.palette[3], 0x40 >> 2);
}

TEST(PictureLoader, MissingEmptyShortAndNotRegularFiles) {
    TempFolder dir;
    Picture p;
    p.palette[5] = 9;
    load_picture(p, dir.file("none.spr").c_str(), 320, 200);
    EXPECT_EQ(p.pixels, std::vector<uint8_t>(64000, 0)) << "missing: width x height zeros";
    EXPECT_EQ(p.palette[5], 9) << "missing: the palette stays as it was";

    Picture empty;
    load_picture(empty, dir.write("empty.spr", {}).c_str(), 50, 50);
    EXPECT_EQ(empty.pixels, std::vector<uint8_t>(2500, 0));

    // 800 bytes: no body, but a whole palette at the end.
    Picture short_file;
    load_picture(short_file, dir.write("short.spr", std::vector<uint8_t>(800, 0x80)).c_str(), 50, 50);
    EXPECT_EQ(short_file.pixels, std::vector<uint8_t>(2500, 0));
    EXPECT_EQ(short_file.palette[0], 0x20);

    // 500 bytes: not even a palette.
    Picture tiny;
    load_picture(tiny, dir.write("tiny.spr", std::vector<uint8_t>(500, 0x80)).c_str(), 50, 50);
    EXPECT_EQ(tiny.palette[0], 0);

    std::filesystem::create_directory(dir.file("folder.spr"));
    Picture folder;
    load_picture(folder, dir.file("folder.spr").c_str(), 50, 50);
    EXPECT_EQ(folder.pixels, std::vector<uint8_t>(2500, 0));

    if (!make_fifo(dir.file("pipe.spr"))) GTEST_SKIP() << "no FIFOs on this system";
    Picture pipe;
    load_picture(pipe, dir.file("pipe.spr").c_str(), 50, 50);  // must not block on the pipe
    EXPECT_EQ(pipe.pixels, std::vector<uint8_t>(2500, 0));
}
