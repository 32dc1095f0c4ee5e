// make-icon: the logo of make-assets' pictures as the desktop icon, a 256x256 PNG.
#include <cstdio>
#include <cstring>

#include "generators.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "usage: make-icon FILE.png\n"
            "Writes the logo \"VELK studio\" as a 256x256 RGBA desktop icon, transparent around it.\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-icon FILE.png\n");
        return 2;
    }
    return write_icon(argv[1], 256) ? 0 : 1;
}
