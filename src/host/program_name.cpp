// The name a program runs as, for its messages, --help and --version.
#include "host/program_name.h"

#include <filesystem>
#include <system_error>

namespace {

std::string& chosen_name() {
    static std::string name = "intro";
    return name;
}

std::string last_part(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string choose_program_name(const std::string& exe_path, const char* argv0, const char* fallback) {
    std::string path = exe_path;
    // The link of an executable replaced while it runs (a rebuild) ends so.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    std::string name = last_part(path);
    if (name.empty() && argv0 != nullptr) name = last_part(argv0);
    return name.empty() ? std::string(fallback) : name;
}

void set_program_name(const char* argv0, const char* fallback) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    chosen_name() = choose_program_name(ec ? std::string() : exe.string(), argv0, fallback);
}

const char* program_name() { return chosen_name().c_str(); }

std::string renderer_name() {
    const std::string& name = chosen_name();
    const std::string suffix = "-render";
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name;
    return name + suffix;
}
