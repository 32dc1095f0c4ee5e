// intro-render: plays the show in machine time and writes what it showed and played.
#include <cstdio>
#include <string>

#include "options.h"
#include "render.h"

int main(int argc, char** argv) {
    RenderOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "intro-render: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(help_text(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("intro-render %s\n", kRenderVersion);
        return 0;
    }
    return run_render(options);
}
