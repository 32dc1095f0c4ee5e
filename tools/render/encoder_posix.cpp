// ffmpeg as a child process on POSIX systems: posix_spawn, pipes, a process group of its own.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "encoder.h"

extern char** environ;

namespace {

constexpr int kPollMs = 50;  // how often a wait looks at the stop flag

// A pipe whose ends are above the standard descriptors and closed on exec, so the child
// keeps only what it is given. Our end of a pipe we write into does not block (the child's
// end does), so that a write can stop.
bool make_pipe(int fds[2], bool we_write) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (fds[k] > 2) continue;
        const int moved = fcntl(fds[k], F_DUPFD_CLOEXEC, 3);
        const int why = errno;
        close(fds[k]);
        fds[k] = moved;
        errno = why == EINVAL ? EMFILE : why;  // no descriptor that high is allowed
    }
    if (we_write && fds[1] >= 0) fcntl(fds[1], F_SETFL, O_NONBLOCK);
    return fds[0] >= 0 && fds[1] >= 0;
}

// The descriptors open now.
int open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count - 3;  // ".", ".." and the folder's own
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void close_input(Encoder& encoder) {
    if (encoder.input >= 0) close(static_cast<int>(encoder.input));
    encoder.input = -1;
}

// False when ffmpeg has gone, or when the encoder or the program is stopping.
bool write_all(const Encoder& encoder, int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        if (encoder_stopping(encoder)) return false;
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, kPollMs);
            continue;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The sound whole into the pipe, then the pipe closed: ffmpeg sees the end of its input.
void write_sound(const Encoder* encoder, int fd, std::vector<int16_t> sound) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < sound.size();) {
        const size_t n = std::min<size_t>(sound.size() - i, 32768);
        sound_bytes(sound, i, n, bytes);
        if (!write_all(*encoder, fd, bytes.data(), bytes.size())) break;
        i += n;
    }
    close(fd);
}

void read_errors(int fd, Encoder* encoder) {
    std::string line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take_error_output(*encoder, line, buffer, static_cast<size_t>(n), false);
    }
    take_error_output(*encoder, line, nullptr, 0, true);
    close(fd);
}

}  // namespace

std::string ffmpeg_program() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir.push_back('.');  // not dir = ".": GCC 12 warns falsely (-Wrestrict)
        const std::string candidate = dir + "/ffmpeg";
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string ffmpeg_missing() { return "ffmpeg not found on the PATH: --out needs it (Debian package ffmpeg)"; }

int encoders_that_fit_open_files() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1'000'000)
        return 1'000'000;
    const int open_now = open_descriptors();
    // Beside the pipes: a picture the show loads, the concat list, the check of the result.
    constexpr int kSpare = 4;
    const long room = static_cast<long>(limit.rlim_cur) - (open_now < 0 ? 16 : open_now) - kSpare;
    // The sound's encoder keeps two ends; the next chunk's start takes two beyond its own two.
    return static_cast<int>((room - 2 - 2) / 2);
}

bool encoder_spawn(Encoder& encoder, const std::vector<std::string>& arguments, bool frames,
                   std::vector<int16_t>* sound, std::string& error) {
    const std::string program = ffmpeg_program();
    const std::vector<std::string> args = ffmpeg_arguments("ffmpeg", arguments);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const bool input = frames || sound != nullptr;
    int in[2] = {-1, -1}, errors[2] = {-1, -1};
    if ((input && !make_pipe(in, true)) || !make_pipe(errors, false)) {
        encoder.spawn_error = errno;
        for (int fd : {in[0], in[1], errors[0], errors[1]}) {
            if (fd >= 0) close(fd);
        }
        error = encoder.spawn_error == EMFILE || encoder.spawn_error == ENFILE
                    ? "too many open files for another ffmpeg's pipes (`ulimit -n`)"
                    : std::string("cannot make a pipe: ") + std::strerror(encoder.spawn_error);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // ffmpeg runs in a process group of its own, so that a terminal's Ctrl+C reaches only the
    // renderer, which ends ffmpeg itself and removes what it wrote. The renderer ignores
    // SIGPIPE to see failed writes as errors; ffmpeg gets the default handling of every signal.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = program.empty() ? ENOENT : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(in[0]);
    close_fd(errors[1]);
    if (rc != 0) {
        encoder.spawn_error = rc;
        close_fd(in[1]);
        close_fd(errors[0]);
        error = rc == ENOENT ? ffmpeg_missing() : std::string("cannot start ffmpeg: ") + std::strerror(rc);
        return false;
    }
    encoder.process = pid;
    if (frames) {
        encoder.input = in[1];
        // A frame is megabytes; a larger pipe means fewer trips between the two processes.
        fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    } else if (sound != nullptr) {
        encoder.sound_writer = std::thread(write_sound, &encoder, in[1], std::move(*sound));
    }
    encoder.error_reader = std::thread(read_errors, errors[0], &encoder);
    return true;
}

bool encoder_write(Encoder& encoder, const uint8_t* data, size_t size) {
    return write_all(encoder, static_cast<int>(encoder.input), data, size);
}

bool encoder_finish(Encoder& encoder, std::string& error, const std::function<void()>& tick) {
    close_input(encoder);
    join_thread(encoder.sound_writer);
    if (encoder.process <= 0) return false;
    // ffmpeg encodes what it holds; a stop signal ends the wait and ffmpeg.
    const pid_t pid = static_cast<pid_t>(encoder.process);
    int status = 0;
    pid_t got = 0;
    for (;;) {
        got = waitpid(pid, &status, WNOHANG);
        if (got != 0 && !(got < 0 && errno == EINTR)) break;
        if (encoder_stopping(encoder)) {
            encoder_abort(encoder);
            error = "interrupted";
            return false;
        }
        if (tick) tick();
        poll(nullptr, 0, 10);
    }
    encoder.process = -1;
    join_thread(encoder.error_reader);
    if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string message = last_message(encoder);
    if (got > 0 && WIFSIGNALED(status)) {
        error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        error = "ffmpeg failed" + (message.empty() ? std::string() : ": " + message);
    }
    return false;
}

void encoder_abort(Encoder& encoder) {
    encoder.stopping.store(true);
    if (encoder.process > 0) kill(-static_cast<pid_t>(encoder.process), SIGKILL);
    join_thread(encoder.sound_writer);
    join_thread(encoder.error_reader);
    close_input(encoder);
    if (encoder.process > 0) {
        int status = 0;
        while (waitpid(static_cast<pid_t>(encoder.process), &status, 0) < 0 && errno == EINTR) {
        }
        encoder.process = -1;
    }
}
