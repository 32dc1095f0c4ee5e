// What the render may take of a Windows machine: the memory free without paging, the cores of
// the process's affinity. Windows has no address-space limit like `ulimit -v` to fit under.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "memory.h"

uint64_t available_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : kNoLimit;
}

uint64_t thread_stack_bytes() { return 2 << 20; }  // what mingw-w64's threads reserve

int usable_cores() {
    DWORD_PTR process = 0, system = 0;
    const int cores = GetProcessAffinityMask(GetCurrentProcess(), &process, &system)
                          ? std::popcount(static_cast<uint64_t>(process))
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(cores, 1);
}

MemoryRoom memory_room() {
    MemoryRoom room;
    room.memory = available_memory();
    return room;
}

void fit_malloc_to_address_space() {}
