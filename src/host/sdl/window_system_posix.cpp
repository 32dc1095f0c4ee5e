// The window's side of the operating system on POSIX systems: semaphores (sem_post is safe in
// a signal handler), the device nodes a GPU needs, the video drivers to probe.
#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/sdl/window_system.h"

struct Wake {
    sem_t semaphore;
};

Wake* make_wake() {
    Wake* wake = new Wake;
    sem_init(&wake->semaphore, 0, 0);
    return wake;
}

void wake_post(Wake* wake) { sem_post(&wake->semaphore); }

void wake_wait(Wake* wake) {
    while (sem_wait(&wake->semaphore) != 0 && errno == EINTR) {
    }
}

bool wake_wait_until(Wake* wake, int64_t deadline_ns) {
    // steady_clock is CLOCK_MONOTONIC, which sem_clockwait takes as an absolute deadline.
    const timespec until{static_cast<time_t>(deadline_ns / 1'000'000'000),
                         static_cast<long>(deadline_ns % 1'000'000'000)};
    for (;;) {
        if (sem_clockwait(&wake->semaphore, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void prepare_window_system() {
    // Without a runtime folder no Wayland compositor can be reached; probing it only prints noise.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("XDG_RUNTIME_DIR") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
    // Should GL still turn out to be llvmpipe, it is rejected, and its rasteriser threads would
    // stay behind idle for the whole show: none are started. A GPU driver ignores this.
    setenv("LP_NUM_THREADS", "0", 0);
}

bool gpu_may_be_there() {
    // A GPU can only drive GL through a device node; without one, GL would be a CPU rasteriser,
    // which we would load only to reject it.
    struct stat st {};
    if (stat("/dev/nvidia0", &st) == 0) return true;
    DIR* dri = opendir("/dev/dri");
    if (dri == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dri)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0 || std::strncmp(entry->d_name, "card", 4) == 0) found = true;
    }
    closedir(dri);
    return found;
}

int silence_stderr() {
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    return saved;
}

void restore_stderr(int saved) {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}
