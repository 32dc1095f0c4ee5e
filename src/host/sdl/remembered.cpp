// The window's remembered volume and mute.
#include "host/sdl/remembered.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "files/folders.h"
#include "files/system.h"
#include "files/temp_files.h"
#include "files/whole_file.h"

namespace {

constexpr uint64_t kMostBytes = 4096;  // a longer file is not one of ours

// A value of the file: a whole number in 0..most, in plain digits.
bool read_number(const std::string& text, int most, int& value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value <= most;
}

}  // namespace

std::string remembered_path() {
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : path_in(folder, "velk-intro") + "/player";
}

Remembered recall() {
    const Remembered defaults;
    const std::string path = remembered_path();
    FileStatus status;
    std::string text;
    if (path.empty() || !file_status(path, status, false) || status.kind != FileKind::regular ||
        status.size > kMostBytes || !read_own_file(path, text))
        return defaults;
    Remembered remembered;
    bool volume_seen = false, muted_seen = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space),
                          value = space == std::string::npos ? "" : line.substr(space + 1);
        int number = 0;
        if (name == "volume" && !volume_seen && read_number(value, 100, number)) {
            remembered.volume = number;
            volume_seen = true;
        } else if (name == "muted" && !muted_seen && read_number(value, 1, number)) {
            remembered.muted = number == 1;
            muted_seen = true;
        } else {
            return defaults;
        }
    }
    return volume_seen && muted_seen ? remembered : defaults;
}

void remember(const Remembered& remembered) {
    const std::string path = remembered_path();
    if (path.empty()) return;
    std::vector<std::string> made;
    std::string error;
    make_folders(folder_of(path), made, error);
    const std::string text =
        "volume " + std::to_string(remembered.volume) + "\nmuted " + (remembered.muted ? "1" : "0") + "\n";
    // Only a regular file is written (or made): anything else there would hold the window up.
    WholeFile file;
    if (whole_file_open(file, path, error, true) && whole_file_write(file, text.data(), text.size(), error))
        whole_file_commit(file, error);
}
