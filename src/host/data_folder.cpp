// The data folder lookup shared by intro and intro-render.
#include "host/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "files/folders.h"
#include "files/one_line.h"
#include "files/system.h"
#include "files/temp_files.h"
#include "machine/machine.h"
#include "music/music.h"

namespace {

// std::filesystem reads a std::string in the C runtime's narrow encoding, which on Windows is
// not UTF-8 whatever the code page: paths go in and come out as UTF-8 explicitly.
std::filesystem::path utf8_path(const std::string& text) { return std::u8string(text.begin(), text.end()); }

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

bool holds_data_files(const std::string& folder) {
    for (const char* name : kDataFiles) {
        FileStatus st;
        if (file_status(path_in(folder, name), st) && st.kind == FileKind::regular) return true;
    }
    return false;
}

MissingData missing_data_files(const std::string& folder) {
    MissingData missing;
    auto because = [&](const std::string& why) { missing.why += (missing.why.empty() ? "" : "; ") + why; };
    for (const char* name : kDataFiles) {
        const std::string path = path_in(folder, name);
        FileStatus st;
        if (!file_status(path, st)) {
            because(std::string(name) + ": " + std::strerror(errno));  // e.g. a folder that cannot be entered
        } else if (st.kind == FileKind::missing) {
            // absent: named alone
        } else if (st.kind != FileKind::regular) {
            because(std::string(name) + " is not a regular file");
        } else if (std::string(name) == kModuleFile && st.size > uint64_t(kMaxModuleBytes)) {
            because(std::string(name) + " is " + std::to_string((st.size + (1 << 20) - 1) >> 20) + " MB, over the " +
                    std::to_string(kMaxModuleBytes >> 20) + " MB a module may be");
        } else if (!can_read(path)) {
            because(std::string(name) + ": " + std::strerror(errno));
        } else {
            continue;
        }
        missing.names.emplace_back(name);
    }
    return missing;
}

std::string all_data_file_names() {
    return joined(std::vector<std::string>(std::begin(kDataFiles), std::end(kDataFiles)));
}

ProgramDataFolders program_data_folders() {
    const std::filesystem::path exe = utf8_path(executable_path());
    if (exe.empty()) return {};
    // INTRO_DATA_FROM_BIN: the data folder relative to the program's folder in the install
    // layout, e.g. ../share/velk-intro.
    return {utf8_text(exe.parent_path() / "data"),
            utf8_text((exe.parent_path() / INTRO_DATA_FROM_BIN).lexically_normal())};
}

DataChoice choose_data_folder(const std::string& given, const std::string& current, const ProgramDataFolders& program) {
    DataChoice choice;
    const std::string& beside = program.beside;
    const std::string& installed = program.installed;
    if (!given.empty()) {
        choice.folder = given;
    } else if (holds_data_files(current)) {
        choice.folder = current;
    } else if (!beside.empty() && holds_data_files(beside)) {
        choice.folder = beside;
    } else if (!installed.empty() && holds_data_files(installed)) {
        choice.folder = installed;
    } else {
        std::error_code ec;
        std::string here = utf8_text(std::filesystem::absolute(utf8_path(current), ec).lexically_normal());
        if (ec) here = current;
        if (here.size() > 1 && here.back() == '/') here.pop_back();
        choice.lack = "no data files (" + all_data_file_names() + ") in the current folder (" + here + ")";
        if (!beside.empty() && is_folder(beside)) choice.lack += " nor in " + beside;
        if (!installed.empty()) choice.lack += " nor in " + installed;
        choice.warning = choice.lack + "; the show plays without its pictures and music (--data DIR names a folder)";
        choice.folder = current;
        choice.none = true;
        return choice;
    }
    const MissingData missing = missing_data_files(choice.folder);
    if (missing.names.empty()) return choice;
    choice.none = missing.names.size() == std::size(kDataFiles);
    if (choice.none) {
        choice.lack =
            "the data folder " + choice.folder + " holds none of the data files (" + all_data_file_names() + ")";
    } else {
        choice.lack = "the data folder " + choice.folder + " lacks " + joined(missing.names);
    }
    if (!missing.why.empty()) choice.lack += " (" + missing.why + ")";
    choice.warning = choice.lack + (choice.none ? "; the show plays without its pictures and music"
                                                : "; the show plays without them");
    return choice;
}

DataChoice find_data_folder(const std::string& given) {
    return choose_data_folder(given, ".", given.empty() ? program_data_folders() : ProgramDataFolders{});
}

std::string find_data_folder(const std::string& given, const char* program) {
    const DataChoice choice = find_data_folder(given);
    if (!choice.warning.empty()) std::fprintf(stderr, "%s: %s\n", program, one_line(choice.warning).c_str());
    return choice.folder;
}
