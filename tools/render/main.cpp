// intro-render: plays the show in machine time and writes what it showed and played.
#include <cstdio>
#include <string>

#include "files/folders.h"
#include "files/one_line.h"
#include "files/system.h"
#include "host/data_folder.h"
#include "host/program_name.h"
#include "options.h"
#include "render.h"

int main(int argc, char** argv) {
    set_program_name(argc > 0 ? argv[0] : nullptr, "intro-render");
    open_missing_std_descriptors();
    RenderOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s (try --help)\n", program_name(), one_line(error).c_str());
        return 2;
    }
    if (options.help) return print_text(help_text());
    if (options.version) return print_text(std::string(program_name()) + " " + kRenderVersion + "\n");
    const DataChoice data = find_data_folder(options.data_folder);
    options.data_folder = data.folder;
    // A render without any data file is black and silent: most likely a mistyped --data.
    // A folder that is not there is reported as such once the run starts.
    const bool folder = is_folder(data.folder);
    if (folder && data.none && !options.allow_missing_data) {
        std::fprintf(stderr, "%s: %s; nothing rendered (--allow-missing-data renders the show without them)\n",
                     program_name(), one_line(data.lack).c_str());
        return 1;
    }
    if (folder && !data.warning.empty())
        std::fprintf(stderr, "%s: %s\n", program_name(), one_line(data.warning).c_str());
    return run_render(options);
}
