// A run's temporary files, their lock, the clean-up after a killed run, and the swap of a set.
#include "files/temp_files.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "files/system.h"

namespace {

constexpr size_t kTagLength = 12;
constexpr const char* kLockTail = ".lock";

std::mutex held_mutex;
// The folders this process holds a lock in, by their file ids.
std::map<FileId, std::weak_ptr<TempLock>> held_folders;

bool exists(const std::string& path) {
    FileStatus st;
    return file_status(path, st, false) && st.kind != FileKind::missing;
}

bool is_tag_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The tag of a lock file's name (.~TAG.lock), or empty.
std::string lock_tag(const std::string& name) {
    const size_t tail = std::strlen(kLockTail);
    if (name.size() != 2 + kTagLength + tail || name.compare(0, 2, ".~") != 0 ||
        name.compare(2 + kTagLength, tail, kLockTail) != 0)
        return {};
    const std::string tag = name.substr(2, kTagLength);
    for (char c : tag) {
        if (!is_tag_character(c)) return {};
    }
    return tag;
}

// A name of the run with this tag: .NAME.~TAG.XXXXXX or .~TAG.WHAT.
bool of_run(const std::string& name, const std::string& tag) {
    return !name.empty() && name[0] == '.' && name.find("~" + tag + ".") != std::string::npos;
}

std::string aside_name(const std::string& name, const std::string& tag) { return "." + name + ".~" + tag + ".old"; }
std::string journal_name(const std::string& tag) { return ".~" + tag + ".swap"; }

// A name of a file in the folder itself: a journal names nothing outside it.
bool plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || root_length(name) > 0) return false;
    for (char c : name) {
        if (is_separator(c)) return false;
    }
    return true;
}

struct Journal {
    std::vector<std::string> old_names;
    std::vector<SwapFile> files;
    bool committed = false;  // every old member was aside and the new files had begun to take their names
};

// The whole lines of a journal; a line cut short by a kill counts as never written, and one
// that names a file outside the folder, or a new file not of the run, as never meant.
bool read_journal(const std::string& path, const std::string& tag, Journal& journal) {
    // This user's regular file only: never a FIFO or a link someone else put in its place.
    std::string text;
    if (!read_own_file(path, text)) return false;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const size_t tab = line.find('\t');
        if (line == "commit") {
            journal.committed = true;
        } else if (line == "undo") {
            journal.committed = false;
        } else if (line.compare(0, 4, "old\t") == 0) {
            if (plain_name(line.substr(4))) journal.old_names.push_back(line.substr(4));
        } else if (line.compare(0, 4, "new\t") == 0 && line.find('\t', tab + 1) != std::string::npos) {
            const size_t second = line.find('\t', tab + 1);
            const SwapFile entry{line.substr(tab + 1, second - tab - 1), line.substr(second + 1)};
            if (plain_name(entry.temp_name) && plain_name(entry.name) && of_run(entry.temp_name, tag))
                journal.files.push_back(entry);
        }
    }
    return true;
}

// Back to the folder before the swap: new files that took a name no old file had are removed
// (a new file has taken its name when its temporary name is gone), and the old files come back
// from aside, over the new ones that took their names.
void undo_swap(const std::string& folder, const std::string& tag, const std::vector<std::string>& old_names,
               const std::vector<SwapFile>& files) {
    const std::set<std::string> old(old_names.begin(), old_names.end());
    for (const SwapFile& f : files) {
        if (old.count(f.name) == 0 && !exists(path_in(folder, f.temp_name))) remove_file(path_in(folder, f.name));
    }
    for (const std::string& name : old_names) {
        const std::string aside = path_in(folder, aside_name(name, tag));
        if (exists(aside)) rename_over(aside, path_in(folder, name));
    }
}

// What a run with this tag left in the folder, once its lock is ours: a swap it was in the
// middle of is finished or undone, then every file of its naming is removed.
void clear_run(const std::string& folder, const std::string& tag) {
    Journal journal;
    if (read_journal(path_in(folder, journal_name(tag)), tag, journal)) {
        if (journal.committed) {
            for (const SwapFile& f : journal.files) {
                const std::string temp = path_in(folder, f.temp_name);
                if (exists(temp)) rename_over(temp, path_in(folder, f.name));
            }
        } else {
            undo_swap(folder, tag, journal.old_names, journal.files);
        }
    }
    const std::string lock = ".~" + tag + kLockTail;
    for (const std::string& name : list_folder(folder)) {
        if (name != lock && of_run(name, tag)) remove_file(path_in(folder, name));
    }
}

// Every lock in the folder that can be taken is a dead run's: its files go, then its lock.
void clear_dead_runs(const std::string& folder) {
    for (const std::string& name : list_folder(folder)) {
        const std::string tag = lock_tag(name);
        if (tag.empty() || tag == run_tag()) continue;
        const std::string path = path_in(folder, name);
        const int fd = lock_file_try(path);
        if (fd < 0) continue;
        clear_run(folder, tag);
        lock_file_release(fd, path);
    }
}

}  // namespace

const std::string& run_tag() {
    static const std::string tag = [] {
        unsigned char bytes[kTagLength] = {};
        if (!random_bytes(bytes, sizeof bytes)) {  // no random source: the clock and the process stand in
            const unsigned long long seed = static_cast<unsigned long long>(process_id()) * 2654435761ull ^
                                            static_cast<unsigned long long>(time(nullptr));
            for (size_t k = 0; k < sizeof bytes; ++k) bytes[k] ^= static_cast<unsigned char>(seed >> (5 * k));
        }
        std::string text;
        for (unsigned char b : bytes) text += "abcdefghijklmnopqrstuvwxyz0123456789"[b % 36];
        return text;
    }();
    return tag;
}

TempLock::~TempLock() {
    if (fd >= 0) lock_file_release(fd, lock_path);
}

bool hold_temp_folder(const std::string& folder, std::shared_ptr<TempLock>& held, std::string& error) {
    FileStatus st;
    if (!file_status(folder, st) || st.kind == FileKind::missing) {
        error = std::strerror(st.kind == FileKind::missing ? ENOENT : errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(held_mutex);
    const FileId key = st.id;
    if (auto it = held_folders.find(key); it != held_folders.end()) {
        if ((held = it->second.lock())) return true;
    }
    auto made = std::make_shared<TempLock>();
    made->folder = folder;
    made->lock_path = path_in(folder, ".~" + run_tag() + kLockTail);
    made->id = st.id;
    // A program the run starts (an ffmpeg writing a chunk) holds the lock too, so that what it
    // still writes after the run was killed is not yet a dead run's.
    made->fd = lock_file_create(folder, made->lock_path);
    if (made->fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    clear_dead_runs(folder);
    held_folders[key] = made;
    held = std::move(made);
    return true;
}

std::string run_temp_path(const std::string& folder, const std::string& what) {
    return path_in(folder, ".~" + run_tag() + "." + what);
}

bool swap_in_files(const std::string& folder, const std::vector<SwapFile>& files, bool (*member)(const std::string&),
                   std::string& error) {
    const std::string& tag = run_tag();
    auto failed = [&](const std::string& what, int why) {
        error = "cannot write " + what + ": " + std::strerror(why);
        return false;
    };
    for (const SwapFile& f : files) {
        if ((f.name + f.temp_name).find_first_of("\n\t") != std::string::npos) return failed(folder, EINVAL);
    }
    std::vector<std::string> old_names;
    for (const std::string& name : list_folder(folder)) {
        if (!member(name)) continue;
        FileStatus st;
        if (!file_status(path_in(folder, name), st, false) || st.kind == FileKind::missing) continue;
        if (st.kind != FileKind::regular) {
            error = "cannot write " + path_in(folder, name) + ": not a regular file";
            return false;
        }
        if (name.find_first_of("\n\t") != std::string::npos) return failed(path_in(folder, name), EINVAL);
        old_names.push_back(name);
    }

    std::string text = "swap\n";
    for (const std::string& name : old_names) text += "old\t" + name + "\n";
    for (const SwapFile& f : files) text += "new\t" + f.temp_name + "\t" + f.name + "\n";
    const std::string journal = path_in(folder, journal_name(tag));
    {
        const int fd = create_new_file(journal, 0644);
        if (fd < 0) return failed(folder, errno);
        size_t done = 0;
        int why = 0;
        while (done < text.size()) {
            const long long n = write_some(fd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                why = n < 0 ? errno : EIO;
                break;
            }
        }
        if (close_file(fd) != 0 && why == 0) why = errno;
        if (why != 0) {
            remove_file(journal);
            return failed(folder, why);
        }
    }
    auto give_up = [&](const std::string& what, int why) {
        append_to_file(journal, "undo\n");
        undo_swap(folder, tag, old_names, files);
        remove_file(journal);
        return failed(what, why);
    };
    for (const std::string& name : old_names) {
        if (!rename_over(path_in(folder, name), path_in(folder, aside_name(name, tag))))
            return give_up(path_in(folder, name), errno);
    }
    if (!append_to_file(journal, "commit\n")) return give_up(folder, errno != 0 ? errno : EIO);
    for (const SwapFile& f : files) {
        if (!rename_over(path_in(folder, f.temp_name), path_in(folder, f.name)))
            return give_up(path_in(folder, f.name), errno);
    }
    for (const std::string& name : old_names) remove_file(path_in(folder, aside_name(name, tag)));
    remove_file(journal);
    return true;
}

namespace {

// Where the last name of a path starts: past its root and its last separator.
size_t name_start(const std::string& path) {
    const size_t root = root_length(path);
    for (size_t at = path.size(); at > root; --at) {
        if (is_separator(path[at - 1])) return at;
    }
    return root;
}

}  // namespace

std::string folder_of(const std::string& path) {
    const size_t start = name_start(path), root = root_length(path);
    if (start == root) return root > 0 ? path.substr(0, root) : ".";
    return path.substr(0, start - 1 > root ? start - 1 : root);
}

std::string name_of(const std::string& path) { return path.substr(name_start(path)); }

std::string path_in(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const bool drive = folder.back() == ':' && root_length(folder) == folder.size();
    return is_separator(folder.back()) || drive ? folder + name : folder + "/" + name;
}
