// The video encoder: ffmpeg as a child process with three pipes.
#include "encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr int kAudioFd = 3;  // ffmpeg reads the sound from pipe:3

// A pipe whose ends are above the standard descriptors and the one the child's sound
// input takes, and closed on exec, so the child keeps only what it is given.
bool make_pipe(int fds[2]) {
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        fds[k] = fcntl(raw[k], F_DUPFD_CLOEXEC, 10);
        close(raw[k]);
    }
    return fds[0] >= 0 && fds[1] >= 0;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void write_audio(int fd, std::vector<int16_t> audio) {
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
        if (!write_all(fd, bytes.data(), bytes.size())) break;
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
            } else if (line.size() < 400) {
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
    std::lock_guard<std::mutex> lock(encoder.error_mutex);
    return encoder.error_tail;
}

void join(std::thread& t) {
    if (t.joinable()) t.join();
}

}  // namespace

Encoder::~Encoder() {
    close_fd(video_fd);
    if (pid > 0) kill(pid, SIGTERM);
    join(audio_writer);
    join(error_reader);
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool ffmpeg_available() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + kFfmpeg;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool encoder_start(Encoder& encoder, const EncoderSettings& s, std::vector<int16_t> audio, std::string& error) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string rate = std::to_string(s.sample_rate);
    // clang-format off
    const std::vector<std::string> args = {
        kFfmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // The frames: raw RGB, one fixed size, on standard input.
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", s.fps_fraction,
        "-thread_queue_size", "64", "-i", "pipe:0",
        // The sound: interleaved stereo 16-bit at the player's rate.
        "-f", "s16le", "-ar", rate, "-ac", "2", "-thread_queue_size", "1024", "-i", "pipe:3",
        "-map", "0:v:0", "-map", "1:a:0",
        "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=neighbor,format=yuv420p",
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
        "-c:a", "aac", "-b:a", "192k", "-ar", "48000",
        "-movflags", "+faststart", "-f", "mp4", s.path};
    // clang-format on
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int video[2], sound[2], errors[2];
    if (!make_pipe(video) || !make_pipe(sound) || !make_pipe(errors)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    posix_spawn_file_actions_adddup2(&actions, sound[0], kAudioFd);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // The renderer ignores SIGPIPE to see failed writes as errors; ffmpeg gets the default.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, kFfmpeg, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(video[0]);
    close(sound[0]);
    close(errors[1]);
    if (rc != 0) {
        close(video[1]);
        close(sound[1]);
        close(errors[0]);
        error = rc == ENOENT ? "ffmpeg not found on the PATH: --out needs it (Debian package ffmpeg)"
                             : std::string("cannot start ffmpeg: ") + std::strerror(rc);
        return false;
    }
    encoder.pid = pid;
    encoder.video_fd = video[1];
    // A frame is megabytes; a larger pipe means fewer trips between the two processes.
    fcntl(encoder.video_fd, F_SETPIPE_SZ, 1 << 20);
    encoder.audio_writer = std::thread(write_audio, sound[1], std::move(audio));
    encoder.error_reader = std::thread(read_errors, errors[0], &encoder);
    return true;
}

bool encoder_write_frame(Encoder& encoder, const uint8_t* rgb, size_t size, std::string& error) {
    if (!encoder.broken && write_all(encoder.video_fd, rgb, size)) return true;
    encoder.broken = true;
    // ffmpeg has gone; its own message says why.
    std::string why;
    encoder_finish(encoder, why);
    error = why.empty() ? std::string("ffmpeg stopped reading frames") : why;
    return false;
}

bool encoder_finish(Encoder& encoder, std::string& error) {
    close_fd(encoder.video_fd);
    join(encoder.audio_writer);
    join(encoder.error_reader);
    if (encoder.pid <= 0) return false;
    int status = 0;
    pid_t got;
    while ((got = waitpid(encoder.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    encoder.pid = -1;
    if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string message = last_message(encoder);
    if (got > 0 && WIFSIGNALED(status)) {
        error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        error = "ffmpeg failed" + (message.empty() ? std::string() : ": " + message);
    }
    return false;
}
