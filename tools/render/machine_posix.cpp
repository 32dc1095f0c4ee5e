// What the render may take of a Linux machine: /proc, the cgroup's limits, the resource limits.
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "memory.h"

namespace {

constexpr uint64_t kMB = 1 << 20;

uint64_t read_number(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return kNoLimit;
    try {
        return std::stoull(text);
    } catch (...) {
        return kNoLimit;
    }
}

uint64_t mapped_now() {
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0;
    if (!(in >> pages)) return 0;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The room under a cgroup's limit: its own and each parent's (v2 and v1 layouts).
uint64_t cgroup_room() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    uint64_t room = kNoLimit;
    auto look = [&](std::string folder, const char* limit_file, const char* usage_file) {
        for (;;) {
            const uint64_t limit = read_number(folder + "/" + limit_file);
            const uint64_t used = read_number(folder + "/" + usage_file);
            if (limit != kNoLimit && limit < (uint64_t(1) << 60) && used != kNoLimit)
                room = std::min(room, limit > used ? limit - used : 0);
            const size_t slash = folder.rfind('/');
            if (slash == std::string::npos || folder.size() <= std::string("/sys/fs/cgroup/memory").size()) break;
            folder.resize(slash);
        }
    };
    while (std::getline(in, line)) {
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) look("/sys/fs/cgroup" + (path == "/" ? "" : path), "memory.max", "memory.current");
        if (controllers == "memory")
            look("/sys/fs/cgroup/memory" + (path == "/" ? "" : path), "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
    return room;
}

}  // namespace

uint64_t available_memory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb * 1024;
    }
    return kNoLimit;
}

uint64_t thread_stack_bytes() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 8 * kMB;
    return std::max<uint64_t>(limit.rlim_cur, kMB);
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(cores, 1);
}

MemoryRoom memory_room() {
    MemoryRoom room;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = mapped_now();
        room.address_space = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
    }
    room.memory = std::min(cgroup_room(), available_memory());
    return room;
}

void fit_malloc_to_address_space() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 2);
}
