// ffmpeg as a child process with up to three pipes.
#include "encoder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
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

#include "files/whole_file.h"

extern char** environ;

namespace {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr int kAudioFd = 3;  // ffmpeg reads the sound from pipe:3
constexpr int kPollMs = 50;  // how often a wait looks at the stop flag
// ffmpeg's last line is kept whole up to this: it may name two paths of PATH_MAX each.
constexpr size_t kLongestLine = 3 * PATH_MAX;

// A pipe whose ends are above the standard descriptors and the one the child's sound
// input takes, and closed on exec, so the child keeps only what it is given. Our end of a
// pipe we write into does not block (the child's end does), so that a write can stop.
bool make_pipe(int fds[2], bool we_write) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (fds[k] > kAudioFd) continue;
        const int moved = fcntl(fds[k], F_DUPFD_CLOEXEC, kAudioFd + 1);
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

bool stopping(const Encoder& encoder) { return encoder.stopping.load() || stop_signal() != 0; }

// False when ffmpeg has gone, or when the encoder or the program is stopping.
bool write_all(const Encoder& encoder, int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        if (stopping(encoder)) return false;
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

void write_audio(const Encoder* encoder, int fd, std::vector<int16_t> audio) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < audio.size()) {
        const size_t n = std::min<size_t>(audio.size() - i, 32768);
        bytes.resize(2 * n);
        for (size_t k = 0; k < n; ++k) {
            const uint16_t v = static_cast<uint16_t>(audio[i + k]);
            bytes[2 * k] = static_cast<uint8_t>(v);
            bytes[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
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
        for (ssize_t k = 0; k < n; ++k) {
            const char c = buffer[k];
            if (c == '\n' || c == '\r') {
                if (!line.empty()) {
                    std::lock_guard<std::mutex> lock(encoder->error_mutex);
                    encoder->error_tail = line;
                }
                line.clear();
            } else if (line.size() < kLongestLine) {
                line += c;
            }
        }
    }
    if (!line.empty()) {
        std::lock_guard<std::mutex> lock(encoder->error_mutex);
        encoder->error_tail = line;
    }
    close(fd);
}

std::string last_message(Encoder& encoder) {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(encoder.error_mutex);
        message = encoder.error_tail;
    }
    const std::string& given = encoder.file_arg;
    if (given.empty() || encoder.shown_path.empty()) return message;
    for (size_t at = 0; (at = message.find(given, at)) != std::string::npos; at += encoder.shown_path.size())
        message.replace(at, given.size(), encoder.shown_path);
    return message;
}

void join(std::thread& t) {
    if (t.joinable()) t.join();
}

}  // namespace

Encoder::~Encoder() { encoder_abort(*this); }

bool ffmpeg_available() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir.push_back('.');  // not dir = ".": GCC 12 warns falsely (-Wrestrict)
        const std::string candidate = dir + "/" + kFfmpeg;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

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
                   std::vector<int16_t>* audio, std::string& error) {
    std::vector<std::string> args = {kFfmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int video[2] = {-1, -1}, sound[2] = {-1, -1}, errors[2] = {-1, -1};
    if ((frames && !make_pipe(video, true)) || (audio != nullptr && !make_pipe(sound, true)) ||
        !make_pipe(errors, false)) {
        encoder.spawn_error = errno;
        for (int fd : {video[0], video[1], sound[0], sound[1], errors[0], errors[1]}) {
            if (fd >= 0) close(fd);
        }
        error = encoder.spawn_error == EMFILE || encoder.spawn_error == ENFILE
                    ? "too many open files for another ffmpeg's pipes (`ulimit -n`)"
                    : std::string("cannot make a pipe: ") + std::strerror(encoder.spawn_error);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (frames) {
        posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (audio != nullptr) posix_spawn_file_actions_adddup2(&actions, sound[0], kAudioFd);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // ffmpeg runs in a process group of its own, so that a terminal's Ctrl+C reaches only the
    // renderer, which ends ffmpeg itself and removes what it wrote. The renderer ignores
    // SIGPIPE to see failed writes as errors; ffmpeg gets the default handling of signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (int sig : kStopSignals) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, kFfmpeg, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(video[0]);
    close_fd(sound[0]);
    close_fd(errors[1]);
    if (rc != 0) {
        encoder.spawn_error = rc;
        close_fd(video[1]);
        close_fd(sound[1]);
        close_fd(errors[0]);
        error = rc == ENOENT ? "ffmpeg not found on the PATH: --out needs it (Debian package ffmpeg)"
                             : std::string("cannot start ffmpeg: ") + std::strerror(rc);
        return false;
    }
    encoder.pid = pid;
    encoder.video_fd = video[1];
    // A frame is megabytes; a larger pipe means fewer trips between the two processes.
    if (frames) fcntl(encoder.video_fd, F_SETPIPE_SZ, 1 << 20);
    if (audio != nullptr) encoder.audio_writer = std::thread(write_audio, &encoder, sound[1], std::move(*audio));
    encoder.error_reader = std::thread(read_errors, errors[0], &encoder);
    return true;
}

bool encoder_write(Encoder& encoder, const uint8_t* data, size_t size) {
    return write_all(encoder, encoder.video_fd, data, size);
}

bool encoder_finish(Encoder& encoder, std::string& error, const std::function<void()>& tick) {
    close_fd(encoder.video_fd);
    join(encoder.audio_writer);
    if (encoder.pid <= 0) return false;
    // ffmpeg encodes what it holds; a stop signal ends the wait and ffmpeg.
    int status = 0;
    pid_t got = 0;
    for (;;) {
        got = waitpid(encoder.pid, &status, WNOHANG);
        if (got != 0 && !(got < 0 && errno == EINTR)) break;
        if (stopping(encoder)) {
            encoder_abort(encoder);
            error = "interrupted";
            return false;
        }
        if (tick) tick();
        poll(nullptr, 0, 10);
    }
    encoder.pid = -1;
    join(encoder.error_reader);
    if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string message = last_message(encoder);
    if (got > 0 && WIFSIGNALED(status)) {
        error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        error = "ffmpeg failed" + (message.empty() ? std::string() : ": " + message);
    }
    return false;
}

void encoder_stop_writing(Encoder& encoder) { encoder.stopping.store(true); }

void encoder_abort(Encoder& encoder) {
    encoder.stopping.store(true);
    if (encoder.pid > 0) kill(-encoder.pid, SIGKILL);
    join(encoder.audio_writer);
    join(encoder.error_reader);
    close_fd(encoder.video_fd);
    if (encoder.pid > 0) {
        int status = 0;
        while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
        encoder.pid = -1;
    }
}
