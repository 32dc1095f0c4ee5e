// What the window's event thread and its show thread hand each other, lock-free so that the
// show thread may look at every operation: the player's requests one way (a seek, the pause,
// a frame step), where the show stands the other way, and what the audio thread and the
// presenter read of both.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/show_run.h"

// The latest seek not yet taken by the show thread: an instant of the grid with the number the
// event thread gave the request. A request posted while the show thread takes one is either
// the one it takes or stays for its next take, never lost.
class SeekMailbox {
public:
    struct Seek {
        uint64_t instant = 0;
        uint32_t number = 0;
    };

    void post(Seek seek) { word_.store(pack(seek), std::memory_order_release); }
    bool pending() const { return word_.load(std::memory_order_relaxed) != kEmpty; }

    // Takes the latest request. `between` runs after the request is read and before it is
    // cleared (a test's hook that posts another one there); a request that came meanwhile is
    // taken instead, as the latest.
    template <class Between>
    bool take(Seek& seek, Between&& between) {
        uint64_t seen = word_.load(std::memory_order_acquire);
        while (seen != kEmpty) {
            between();
            if (word_.compare_exchange_weak(seen, kEmpty, std::memory_order_acq_rel, std::memory_order_acquire)) {
                seek = unpack(seen);
                return true;
            }
        }
        return false;
    }
    bool take(Seek& seek) {
        return take(seek, [] {});
    }

private:
    // The instant in the low 48 bits (78 hours of machine time), the number in the high 16.
    static constexpr uint64_t kEmpty = UINT64_MAX;
    static constexpr int kInstantBits = 48;
    static constexpr uint64_t kInstantMask = (uint64_t{1} << kInstantBits) - 1;
    static uint64_t pack(Seek seek) {
        return uint64_t{seek.number & 0x7FFFu} << kInstantBits | (seek.instant & kInstantMask);
    }
    static Seek unpack(uint64_t word) { return Seek{word & kInstantMask, static_cast<uint32_t>(word >> kInstantBits)}; }
    std::atomic<uint64_t> word_{kEmpty};
};

struct ShowLink {
    // The event thread's requests.
    SeekMailbox seek;
    std::atomic<bool> pause{false};
    std::atomic<uint64_t> step_until{0};  // while paused: play on until this grid instant has passed
    // The show thread's answers.
    std::atomic<bool> surveyed{false};  // `survey` below is written and will not change
    Survey survey;
    std::atomic<uint64_t> position{0};      // machine time of the show as last seen
    std::atomic<uint64_t> held_instant{0};  // the grid instant a pause holds
    std::atomic<uint32_t> settled{0};       // the number of the seek whose run has replayed to it
    std::atomic<uint32_t> ended{0};         // the number of the seek whose run played to the end
    std::atomic<int> exit_status{0};        // that run's
    std::atomic<bool> show_done{false};     // the show thread has returned
    // For the presenter and the audio thread: while a survey or a replay runs the picture stays
    // as it is; while one runs or the show is paused the sound is silent. The audio thread takes
    // the tune over afresh in each run (runs counts them), at the frames mixed during its replay.
    std::atomic<bool> picture_held{true};
    std::atomic<bool> sound_held{true};
    std::atomic<unsigned> runs{0};
    std::atomic<int64_t> tune_resume_frames{0};
    // The pacer's origin and the machine time the show stands at, for the paced clock.
    std::atomic<int64_t> origin_ns{0};
    std::atomic<int64_t> reached_ns{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);
