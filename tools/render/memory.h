// How much the render may take: the address space `ulimit -v` leaves, and the memory its
// cgroup and the machine have; the frame workers sized to fit.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t kNoLimit = UINT64_MAX;

struct MemoryRoom {
    uint64_t address_space = kNoLimit;  // RLIMIT_AS less what is mapped now
    uint64_t memory = kNoLimit;         // the cgroup's limit less its use, and MemAvailable
};

// The machine's side (machine_posix.cpp, machine_windows.cpp): the room now, the memory that
// can be had without swapping (page cache included; kNoLimit when it cannot be told), the cores
// this process may run on (taskset, a container's share; at least 1), a thread's stack.
MemoryRoom memory_room();
uint64_t available_memory();
int usable_cores();
uint64_t thread_stack_bytes();

// Under an address-space limit, malloc's arenas are capped: glibc gives each thread one of its
// own otherwise, reserving 64 MB of address space apiece. Call before any thread starts.
void fit_malloc_to_address_space();

// The frame workers for pictures of this many bytes: the cores it may use less one, fewer when
// the room holds fewer (each needs its thread's stack, a picture and its PNG); 0 with a
// one-line reason when not even one fits beside what the show needs.
int frame_workers(uint64_t picture_bytes, const MemoryRoom& room, std::string& error);
