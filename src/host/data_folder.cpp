// The data folder lookup shared by intro and intro-render.
#include "host/data_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "machine/dos_screen.h"

bool holds_data_files(const std::string& folder) {
    for (const char* name : kDataFiles) {
        struct stat st {};
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

ProgramDataFolders program_data_folders() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    // INTRO_DATA_FROM_BIN: the data folder relative to the program's folder in the install
    // layout, e.g. ../share/velk-intro.
    return {(exe.parent_path() / "data").string(), (exe.parent_path() / INTRO_DATA_FROM_BIN).lexically_normal().string()};
}

DataChoice choose_data_folder(const std::string& given, const std::string& current, const ProgramDataFolders& program) {
    if (!given.empty()) return {given, {}};
    if (holds_data_files(current)) return {current, {}};
    const std::string& beside = program.beside;
    const std::string& installed = program.installed;
    if (!beside.empty() && holds_data_files(beside)) return {beside, {}};
    if (!installed.empty() && holds_data_files(installed)) return {installed, {}};
    std::error_code ec;
    std::string here = std::filesystem::absolute(current, ec).lexically_normal().string();
    if (ec) here = current;
    if (here.size() > 1 && here.back() == '/') here.pop_back();
    std::string warning = "no data files in the current folder (" + here + ")";
    if (!beside.empty() && std::filesystem::is_directory(beside, ec)) warning += " nor in " + beside;
    if (!installed.empty()) warning += " nor in " + installed;
    warning += "; the show plays without its pictures and music (--data DIR names a folder)";
    return {current, warning};
}

std::string find_data_folder(const std::string& given, const char* program) {
    const DataChoice choice = choose_data_folder(given, ".", given.empty() ? program_data_folders() : ProgramDataFolders{});
    if (!choice.warning.empty()) std::fprintf(stderr, "%s: %s\n", program, choice.warning.c_str());
    return choice.folder;
}
