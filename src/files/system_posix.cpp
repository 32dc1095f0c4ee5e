// The operating system's side of the files layer on POSIX systems (Linux).
#include "files/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

std::atomic<int> stop_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

void (*also_on_stop_signal)(int) = nullptr;  // set before the handlers are

// The signals that end a run as Ctrl+C does: a closed terminal (HUP), Ctrl+backslash (QUIT),
// and the ones whose default would end the process without its clean-up. The signals of a
// crash are not among them: what crashed cannot be trusted to clean up.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

extern "C" void on_stop_signal(int sig) {
    stop_flag.store(sig);
    if (also_on_stop_signal != nullptr) also_on_stop_signal(sig);
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

void status_of(const struct stat& st, FileStatus& status) {
    status.kind = kind_of(st.st_mode);
    status.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    status.size = static_cast<uint64_t>(st.st_size);
    status.mode = static_cast<int>(st.st_mode & 07777);
    status.own = st.st_uid == geteuid();
}

// A lock file of this user's that is still the file under its name once it is ours: a run
// that looked in the moment before may have taken it for a dead one's and removed it.
bool still_named(int fd, const std::string& path) {
    struct stat mine, named;
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
           named.st_dev == mine.st_dev;
}

}  // namespace

void catch_stop_signals(void (*also_on_stop)(int signal)) {
    also_on_stop_signal = also_on_stop;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
    // A reader that went away is a failed write, and a file over `ulimit -f` a write that
    // fails with EFBIG like one into a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int stop_signal() { return stop_flag.load(); }

void stop_handled() {}

const char* stop_exit_statuses() {
    return "128 + the signal on a\n"
           "stop: 130 on Ctrl+C (SIGINT), 143 on SIGTERM,\n"
           "129 on SIGHUP, 131 on SIGQUIT, 138 and 140 on SIGUSR1 and SIGUSR2, 142 on SIGALRM";
}

void open_missing_std_descriptors() {
    // open() returns the lowest free descriptor, so going up from 0 fills each gap in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

std::string executable_path() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    // The link of an executable replaced while it runs (a rebuild) ends so.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::string user_state_folder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') return state;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state";
    return "";
}

const char* user_state_folder_name() { return "$XDG_STATE_HOME"; }

std::string without_executable_suffix(const std::string& name) { return name; }

bool is_terminal(int fd) { return isatty(fd) == 1; }

int terminal_columns(int fd) {
    struct winsize size {};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool file_status(const std::string& path, FileStatus& status, bool follow) {
    status = FileStatus{};
    struct stat st;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return errno == ENOENT;
    status_of(st, status);
    return true;
}

std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

bool read_link(const std::string& path, std::string& target) {
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    target.assign(link, static_cast<size_t>(n));
    return true;
}

bool is_separator(char c) { return c == '/'; }

size_t root_length(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool same_path_text(const std::string& a, const std::string& b) { return a == b; }

size_t longest_path() { return PATH_MAX - 1; }

int create_new_file(const std::string& path, int mode) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

int open_for_writing(const std::string& path) {
    // Our own open description may be non-blocking: the waits look at the stop flag, and no
    // other holder of the file sees the flag.
    return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

long long write_some(int fd, const void* data, size_t size) { return write(fd, data, size); }

int close_file(int fd) {
    const int rc = close(fd);
    return rc != 0 && errno == EINTR ? 0 : rc;
}

void wait_writable(int fd, int ms) {
    struct pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, ms);
}

bool append_to_file(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

bool read_own_file(const std::string& path, std::string& text) {
    // This user's regular file only: never a FIFO or a link someone else put in its place.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    std::FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        close(fd);
        return false;
    }
    text.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return true;
}

bool can_read(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int open_standard_output() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3); }

bool standard_output_status(FileStatus& status) {
    status = FileStatus{};
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) return false;
    status_of(st, status);
    return true;
}

bool rename_over(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool rename_new(const std::string& from, const std::string& to) {
    // A second name, which link(2) gives only when it is free, then the first one dropped; where
    // the file system has no hard links, a rename that refuses to replace.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

void set_mode(const std::string& path, int mode) { chmod(path.c_str(), static_cast<mode_t>(mode)); }

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool remove_folder(const std::string& path) { return rmdir(path.c_str()) == 0; }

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

int lock_file_create(const std::string& folder, const std::string& path) {
    // Unnamed first and linked in once locked where the file system allows, so that no other
    // run ever sees it unlocked.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (flock(fd, LOCK_EX) == 0 && linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            fcntl(fd, F_SETFD, 0);  // kept across exec
            return fd;
        }
        close(fd);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return -1;
        // A file system without flock: no run can take the lock either, so the files stay a
        // live run's (and a killed run's are left for the user).
        const bool locked = flock(fd, LOCK_EX) == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS;
        if (locked && still_named(fd, path)) {
            fcntl(fd, F_SETFD, 0);
            return fd;
        }
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

int lock_file_try(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // Only a lock of this user's runs (in a shared folder another user's could be a trap).
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_named(fd, path))
        return fd;
    close(fd);
    return -1;
}

void lock_file_release(int fd, const std::string& path) {
    // Unlinked while still locked: no other run can take it for a dead run's meanwhile.
    unlink(path.c_str());
    close(fd);
}

bool random_bytes(void* data, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

void sleep_ms(int ms) {
    const struct timespec t = {ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}
