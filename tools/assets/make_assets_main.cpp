// make-assets: writes the show's six data files into a folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "generators.h"

int main(int argc, char** argv) {
    bool preview = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) {
            preview = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: make-assets [--preview] DIR\n"
                        "Writes velk.spr, ruvo.spr, ruvoin.spr, pal.spr, text.spr and intro.mod into DIR;\n"
                        "--preview also writes PNG previews and intro.wav.\n");
            return 0;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "make-assets: unknown option %s\n", argv[i]);
            return 2;
        } else if (folder.empty()) {
            folder = argv[i];
        } else {
            std::fprintf(stderr, "make-assets: only one folder, please\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: make-assets [--preview] DIR\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "make-assets: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    if (!write_pictures(folder, preview)) return 1;
    if (!write_music(folder, preview)) return 1;
    return 0;
}
