// A run's temporary files, their lock, the clean-up after a killed run, and the swap of a set.
#include "files/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

constexpr size_t kTagLength = 12;
constexpr const char* kLockTail = ".lock";

std::mutex held_mutex;
// The folders this process holds a lock in, by device and inode.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<TempLock>> held_folders;

std::string in_folder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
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

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string aside_name(const std::string& name, const std::string& tag) { return "." + name + ".~" + tag + ".old"; }
std::string journal_name(const std::string& tag) { return ".~" + tag + ".swap"; }

bool append_line(const std::string& path, const char* line) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t n = std::strlen(line);
    const bool ok = write(fd, line, n) == static_cast<ssize_t>(n);
    return close(fd) == 0 && ok;
}

// A name of a file in the folder itself: a journal names nothing outside it.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    std::FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        close(fd);
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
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
        if (old.count(f.name) == 0 && !exists(in_folder(folder, f.temp_name)))
            unlink(in_folder(folder, f.name).c_str());
    }
    for (const std::string& name : old_names) {
        const std::string aside = in_folder(folder, aside_name(name, tag));
        if (exists(aside)) rename(aside.c_str(), in_folder(folder, name).c_str());
    }
}

// What a run with this tag left in the folder, once its lock is ours: a swap it was in the
// middle of is finished or undone, then every file of its naming is removed.
void clear_run(const std::string& folder, const std::string& tag) {
    Journal journal;
    if (read_journal(in_folder(folder, journal_name(tag)), tag, journal)) {
        if (journal.committed) {
            for (const SwapFile& f : journal.files) {
                const std::string temp = in_folder(folder, f.temp_name);
                if (exists(temp)) rename(temp.c_str(), in_folder(folder, f.name).c_str());
            }
        } else {
            undo_swap(folder, tag, journal.old_names, journal.files);
        }
    }
    const std::string lock = ".~" + tag + kLockTail;
    for (const std::string& name : list_folder(folder)) {
        if (name != lock && of_run(name, tag)) unlink(in_folder(folder, name).c_str());
    }
}

// Every lock in the folder that can be taken is a dead run's: its files go, then its lock.
void clear_dead_runs(const std::string& folder) {
    for (const std::string& name : list_folder(folder)) {
        const std::string tag = lock_tag(name);
        if (tag.empty() || tag == run_tag()) continue;
        const std::string path = in_folder(folder, name);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat mine, named;
        // Only a lock of this user's runs (in a shared folder another user's could be a trap),
        // and still the file under that name once it is ours: another run may have cleared it.
        if (fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) && mine.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
            named.st_dev == mine.st_dev) {
            clear_run(folder, tag);
            unlink(path.c_str());
        }
        close(fd);
    }
}

// The lock file, made and locked: unnamed first and linked in once locked where the file
// system allows, so that no other run ever sees it unlocked.
int make_lock(const std::string& folder, const std::string& path) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (flock(fd, LOCK_EX) == 0 && linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        close(fd);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return -1;
        // A file system without flock: no run can take the lock either, so the files stay a
        // live run's (and a killed run's are left for the user).
        const bool locked = flock(fd, LOCK_EX) == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS;
        struct stat mine, named;
        // A run that looked in the moment before the lock may have taken it for a dead one's.
        if (locked && fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
            named.st_dev == mine.st_dev)
            return fd;
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

const std::string& run_tag() {
    static const std::string tag = [] {
        unsigned char bytes[kTagLength] = {};
        size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
            if (n > 0) {
                got += static_cast<size_t>(n);
            } else if (errno != EINTR) {
                break;
            }
        }
        if (got < sizeof bytes) {  // no random source: the clock and the process stand in
            const unsigned long long seed = static_cast<unsigned long long>(getpid()) * 2654435761ull ^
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
    // Unlinked while still locked: no other run can take it for a dead run's meanwhile.
    if (fd >= 0) {
        unlink(lock_path.c_str());
        close(fd);
    }
}

bool hold_temp_folder(const std::string& folder, std::shared_ptr<TempLock>& held, std::string& error) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(held_mutex);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (auto it = held_folders.find(key); it != held_folders.end()) {
        if ((held = it->second.lock())) return true;
    }
    auto made = std::make_shared<TempLock>();
    made->folder = folder;
    made->lock_path = in_folder(folder, ".~" + run_tag() + kLockTail);
    made->device = st.st_dev;
    made->inode = st.st_ino;
    made->fd = make_lock(folder, made->lock_path);
    if (made->fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Kept across exec: a program the run starts (an ffmpeg writing a chunk) holds the lock
    // too, so that what it still writes after the run was killed is not yet a dead run's.
    fcntl(made->fd, F_SETFD, 0);
    clear_dead_runs(folder);
    held_folders[key] = made;
    held = std::move(made);
    return true;
}

std::string run_temp_path(const std::string& folder, const std::string& what) {
    return in_folder(folder, ".~" + run_tag() + "." + what);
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
        struct stat st;
        if (lstat(in_folder(folder, name).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) {
            error = "cannot write " + in_folder(folder, name) + ": not a regular file";
            return false;
        }
        if (name.find_first_of("\n\t") != std::string::npos) return failed(in_folder(folder, name), EINVAL);
        old_names.push_back(name);
    }

    std::string text = "swap\n";
    for (const std::string& name : old_names) text += "old\t" + name + "\n";
    for (const SwapFile& f : files) text += "new\t" + f.temp_name + "\t" + f.name + "\n";
    const std::string journal = in_folder(folder, journal_name(tag));
    {
        const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return failed(folder, errno);
        size_t done = 0;
        int why = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                why = n < 0 ? errno : EIO;
                break;
            }
        }
        if (close(fd) != 0 && why == 0) why = errno;
        if (why != 0) {
            unlink(journal.c_str());
            return failed(folder, why);
        }
    }
    auto give_up = [&](const std::string& what, int why) {
        append_line(journal, "undo\n");
        undo_swap(folder, tag, old_names, files);
        unlink(journal.c_str());
        return failed(what, why);
    };
    for (const std::string& name : old_names) {
        if (rename(in_folder(folder, name).c_str(), in_folder(folder, aside_name(name, tag)).c_str()) != 0)
            return give_up(in_folder(folder, name), errno);
    }
    if (!append_line(journal, "commit\n")) return give_up(folder, errno != 0 ? errno : EIO);
    for (const SwapFile& f : files) {
        if (rename(in_folder(folder, f.temp_name).c_str(), in_folder(folder, f.name).c_str()) != 0)
            return give_up(in_folder(folder, f.name), errno);
    }
    for (const std::string& name : old_names) unlink(in_folder(folder, aside_name(name, tag)).c_str());
    unlink(journal.c_str());
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
