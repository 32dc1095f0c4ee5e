// Folders made for outputs and taken back.
#include "files/folders.h"

#include <cerrno>
#include <cstring>

#include "files/system.h"
#include "files/temp_files.h"

bool is_folder(const std::string& path) {
    FileStatus st;
    return file_status(path, st) && st.kind == FileKind::folder;
}

bool make_folders(const std::string& path, std::vector<std::string>& made, std::string& error) {
    std::vector<std::string> missing;  // innermost first
    for (std::string p = path; !p.empty() && !is_folder(p);) {
        missing.push_back(p);
        const std::string up = folder_of(p);
        if (up == p) break;
        p = up;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (make_folder(*it)) {
            made.push_back(*it);
            continue;
        }
        const int why = errno;
        if (why != EEXIST || !is_folder(*it)) {
            error = "cannot make the folder " + path + ": " + std::strerror(why == EEXIST ? ENOTDIR : why);
            return false;
        }
    }
    return true;
}

void remove_made_folders(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (!remove_folder(*it)) return;
    }
}
