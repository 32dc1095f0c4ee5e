// Files written whole or not at all, and the stop signals that end a blocking write early.
#include "files/whole_file.h"

#include "files/temp_files.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<int> stop_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

void (*also_on_stop_signal)(int) = nullptr;  // set before the handlers are

extern "C" void on_stop_signal(int sig) {
    stop_flag.store(sig);
    if (also_on_stop_signal != nullptr) also_on_stop_signal(sig);
}

constexpr int kPollMs = 50;  // how often a wait looks at the stop flag

// Follows the symbolic links at a path that does not lead to an existing file (a dangling
// link names the file to create).
bool follow_links(std::string& path, std::string& error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        link[n] = '\0';
        path = link[0] == '/' ? std::string(link) : folder_of(path) + "/" + link;
    }
    error = std::strerror(ELOOP);
    return false;
}

bool fail(const WholeFile& file, std::string& error, const char* why) {
    error = "cannot write " + file.path + ": " + why;
    return false;
}

bool stopped(const WholeFile& file, std::string& error) {
    if (stop_signal() == 0) return false;
    fail(file, error, "interrupted");
    return true;
}

void pause_a_little() {
    const struct timespec t = {0, kPollMs * 1'000'000L};
    nanosleep(&t, nullptr);
}

// A name no other file in the folder has: .NAME.~TAG.XXXXXX, created with O_EXCL.
int create_temp(const std::string& target, mode_t mode, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = folder_of(target) + "/." + name_of(target).substr(0, 200) + ".~" + run_tag() + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long x = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^
                          (static_cast<unsigned long>(counter++) * 2654435761u);
        std::string suffix;
        for (int k = 0; k < 6; ++k) {
            suffix += "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
            x /= 36;
        }
        temp = stem + suffix;
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void catch_stop_signals(void (*also_on_stop)(int signal)) {
    also_on_stop_signal = also_on_stop;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int stop_signal() { return stop_flag.load(); }

bool look_at_output(const std::string& path, OutputPath& out, std::string& error) {
    out = OutputPath{};
    out.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        out.exists = true;
        out.regular = S_ISREG(st.st_mode);
        out.folder = S_ISDIR(st.st_mode);
        out.fifo = S_ISFIFO(st.st_mode);
        out.device = st.st_dev;
        out.inode = st.st_ino;
        char real[PATH_MAX];
        out.target = out.regular && realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
        out.canonical = out.target;
        return true;
    }
    if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    out.regular = true;  // a new file
    out.target = path;
    std::string why;
    if (!follow_links(out.target, why)) {
        error = path + ": " + why;
        return false;
    }
    // The real path of the nearest folder that exists, and the names below it.
    std::string folder = out.target, rest;
    for (int depth = 0; depth < 64; ++depth) {
        rest.insert(0, name_of(folder)).insert(0, 1, '/');  // not "/" + ...: GCC 12 warns falsely (-Wrestrict)
        folder = folder_of(folder);
        char real[PATH_MAX];
        if (realpath(folder.c_str(), real) != nullptr) {
            out.canonical = (std::string(real) == "/" ? "" : std::string(real)) + rest;
            return true;
        }
        if (folder == "." || folder == "/") break;
    }
    out.canonical = out.target;
    return true;
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : path(std::move(other.path)),
      target(std::move(other.target)),
      temp(std::move(other.temp)),
      fd(other.fd),
      keep_mode(other.keep_mode),
      lock(std::move(other.lock)) {
    other.fd = -1;
    other.temp.clear();
}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
    if (this != &other) {
        whole_file_discard(*this);
        path = std::move(other.path);
        target = std::move(other.target);
        temp = std::move(other.temp);
        fd = other.fd;
        keep_mode = other.keep_mode;
        lock = std::move(other.lock);
        other.fd = -1;
        other.temp.clear();
    }
    return *this;
}

WholeFile::~WholeFile() { whole_file_discard(*this); }

bool whole_file_open(WholeFile& file, const std::string& path, std::string& error, bool regular_only) {
    whole_file_discard(file);
    file = WholeFile{};
    file.path = path;
    OutputPath where;
    if (!look_at_output(path, where, error)) {
        error = "cannot write " + error;
        return false;
    }
    file.target = where.target;
    if (where.folder) return fail(file, error, std::strerror(EISDIR));
    if (where.exists && !where.regular && regular_only) return fail(file, error, "not a regular file");
    if (where.exists && !where.regular) {
        // Straight into it. Our own open description may be non-blocking: the waits below
        // look at the stop flag, and no other holder of the file sees the flag.
        for (;;) {
            file.fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (file.fd >= 0) return true;
            const int why = errno;
            if (why != EINTR && !(why == ENXIO && where.fifo)) return fail(file, error, std::strerror(why));
            if (stopped(file, error)) return false;
            if (why == ENXIO) pause_a_little();  // no reader yet
        }
    }
    struct stat st;
    const bool replacing = stat(file.target.c_str(), &st) == 0;
    std::string why;
    if (!hold_temp_folder(folder_of(file.target), file.lock, why)) return fail(file, error, why.c_str());
    file.fd = create_temp(file.target, 0666, file.temp);
    if (file.fd < 0) {
        file.temp.clear();
        return fail(file, error, std::strerror(errno));
    }
    // A file that is replaced keeps its permissions, as it would when written over; they are
    // given at the commit, so that a read-only file can still be written by name until then.
    if (replacing) file.keep_mode = static_cast<int>(st.st_mode & 07777);
    return true;
}

bool whole_file_write(WholeFile& file, const void* data, size_t size, std::string& error) {
    const char* bytes = static_cast<const char*>(data);
    if (file.fd < 0) return fail(file, error, std::strerror(EBADF));
    while (size > 0) {
        if (stopped(file, error)) return false;
        const ssize_t n = write(file.fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {file.fd, POLLOUT, 0};
            poll(&p, 1, kPollMs);
        } else {
            return fail(file, error, n == 0 ? std::strerror(EIO) : std::strerror(errno));
        }
    }
    return true;
}

bool whole_file_close(WholeFile& file, std::string& error) {
    if (file.fd < 0) return true;
    const int rc = close(file.fd);
    file.fd = -1;
    if (rc != 0 && errno != EINTR) return fail(file, error, std::strerror(errno));
    return true;
}

bool whole_file_commit(WholeFile& file, std::string& error) {
    if (!whole_file_close(file, error)) return false;
    if (!file.temp.empty()) {
        if (file.keep_mode >= 0) chmod(file.temp.c_str(), static_cast<mode_t>(file.keep_mode));
        if (rename(file.temp.c_str(), file.target.c_str()) != 0) return fail(file, error, std::strerror(errno));
        file.temp.clear();
    }
    file.lock.reset();
    return true;
}

void whole_file_discard(WholeFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temp.empty()) unlink(file.temp.c_str());
    file.temp.clear();
    file.lock.reset();
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error) {
    WholeFile file;
    return whole_file_open(file, path, error) && whole_file_write(file, data, size, error) &&
           whole_file_commit(file, error);
}

bool whole_file_set_add(WholeFileSet& set, const std::string& path, const void* data, size_t size, std::string& error) {
    WholeFile file;
    if (!whole_file_open(file, path, error, true) || !whole_file_write(file, data, size, error) ||
        !whole_file_close(file, error))
        return false;
    set.files.push_back(std::move(file));
    return true;
}

bool whole_file_set_commit(WholeFileSet& set, std::string& error) {
    for (WholeFile& file : set.files) {
        if (!whole_file_commit(file, error)) return false;
    }
    set.files.clear();
    return true;
}

bool whole_file_set_swap_in(WholeFileSet& set, const std::string& folder, bool (*member)(const std::string&),
                            std::string& error) {
    std::vector<SwapFile> files;
    for (WholeFile& file : set.files) {
        if (!whole_file_close(file, error)) return false;
        // A file that is replaced keeps its permissions; given now, so that a swap the next run
        // finishes gives them too.
        if (file.keep_mode >= 0) chmod(file.temp.c_str(), static_cast<mode_t>(file.keep_mode));
        files.push_back({name_of(file.temp), name_of(file.target)});
    }
    if (!swap_in_files(folder, files, member, error)) return false;
    for (WholeFile& file : set.files) file.temp.clear();
    set.files.clear();
    return true;
}
