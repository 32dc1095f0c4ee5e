// The name a program runs as, for its messages, --help and --version.
#include "host/program_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/system.h"

namespace {

std::string& chosen_name() {
    static std::string name = "intro";
    return name;
}

std::string last_part(const std::string& path) {
    size_t at = path.size();
    while (at > 0 && !is_separator(path[at - 1])) --at;
    return without_executable_suffix(path.substr(at));
}

}  // namespace

std::string choose_program_name(const std::string& exe_path, const char* argv0, const char* fallback) {
    std::string name = last_part(exe_path);
    if (name.empty() && argv0 != nullptr) name = last_part(argv0);
    return name.empty() ? std::string(fallback) : name;
}

void set_program_name(const char* argv0, const char* fallback) {
    chosen_name() = choose_program_name(executable_path(), argv0, fallback);
}

const char* program_name() { return chosen_name().c_str(); }

std::string renderer_name() {
    const std::string& name = chosen_name();
    const std::string suffix = "-render";
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name;
    return name + suffix;
}

int print_text(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program_name(), std::strerror(errno));
    return 1;
}
