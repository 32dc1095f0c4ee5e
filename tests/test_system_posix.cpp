// Test support on POSIX systems.
#include <sys/stat.h>

#include <filesystem>

#include "test_system.h"

bool make_fifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
