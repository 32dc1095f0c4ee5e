// The frame workers that fit in the memory the render may take.
#include "memory.h"

#include <algorithm>

namespace {

constexpr uint64_t kMB = 1 << 20;
// What the show, the libraries and the main thread take beside the workers.
constexpr uint64_t kShowBytes = 96 * kMB;
// The pipeline's slots beyond one a worker: pictures waiting.
constexpr uint64_t kSpareSlots = 4;

}  // namespace

int frame_workers(uint64_t picture_bytes, const MemoryRoom& room, std::string& error) {
    // The cores less one for the show.
    const int wanted = std::clamp(usable_cores() - 1, 1, 16);
    // A worker's picture and its PNG, and a slot's picture waiting for it.
    const uint64_t touched = 3 * picture_bytes + kMB;
    const uint64_t mapped = touched + thread_stack_bytes();
    const uint64_t fixed = kShowBytes + kSpareSlots * picture_bytes;
    uint64_t fit = kNoLimit;
    if (room.address_space != kNoLimit) fit = room.address_space > fixed ? (room.address_space - fixed) / mapped : 0;
    if (room.memory != kNoLimit) fit = std::min(fit, room.memory > fixed ? (room.memory - fixed) / touched : 0);
    if (fit >= 1) return static_cast<int>(std::min<uint64_t>(fit, static_cast<uint64_t>(wanted)));
    const uint64_t have = std::min(room.address_space, room.memory);
    error = "not enough memory for the frames: " + std::to_string(have / kMB) + " MB are left to the process (" +
            (have == room.address_space ? "ulimit -v" : "its memory limit") +
            "), one worker at this size needs about " +
            std::to_string((fixed + (have == room.address_space ? mapped : touched)) / kMB) + " MB";
    return 0;
}
