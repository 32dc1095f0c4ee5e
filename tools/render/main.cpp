// intro-render: plays the show in machine time and writes what it showed and played.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/data_folder.h"
#include "host/std_descriptors.h"
#include "options.h"
#include "render.h"

namespace {

// --help and --version: status 1 when the text did not reach standard output.
int print_text(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "intro-render: cannot write the standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    open_missing_std_descriptors();
    RenderOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "intro-render: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) return print_text(help_text());
    if (options.version) return print_text(std::string("intro-render ") + kRenderVersion + "\n");
    options.data_folder = find_data_folder(options.data_folder, "intro-render");
    return run_render(options);
}
