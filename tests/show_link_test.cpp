// The window's seek hand-over between its event thread and its show thread: the latest request
// wins and none is lost, however the two threads meet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/sdl/show_link.h"

TEST(SeekHandOver, ARequestMadeBetweenTheReadAndTheClearingIsNotLost) {
    SeekMailbox box;
    box.post({100, 1});
    bool injected = false;
    SeekMailbox::Seek taken;
    ASSERT_TRUE(box.take(taken, [&] {
        if (injected) return;
        injected = true;
        box.post({200, 2});
    }));
    ASSERT_TRUE(injected);
    // The second request is the one taken, or it waits for the next take.
    if (taken.number == 1) {
        SeekMailbox::Seek next;
        ASSERT_TRUE(box.take(next)) << "the request made while the first was taken is lost";
        taken = next;
    }
    EXPECT_EQ(taken.number, 2u);
    EXPECT_EQ(taken.instant, 200u);
    EXPECT_FALSE(box.pending());
}

TEST(SeekHandOver, TheLastRequestOfABurstFromAnotherThreadIsTheLastTaken) {
    SeekMailbox box;
    constexpr uint32_t kRequests = 20000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (uint32_t n = 1; n <= kRequests; ++n) box.post({uint64_t{n} * 1000, n % 0x7FFF + 1});
        done = true;
    });
    SeekMailbox::Seek last;
    uint64_t takes = 0;
    for (;;) {
        const bool finished = done.load();
        SeekMailbox::Seek seek;
        if (box.take(seek)) {
            EXPECT_GT(seek.instant, last.instant) << "an older request came after a newer one";
            last = seek;
            ++takes;
        } else if (finished) {
            break;
        }
    }
    poster.join();
    EXPECT_EQ(last.instant, uint64_t{kRequests} * 1000);
    EXPECT_EQ(last.number, kRequests % 0x7FFF + 1);
    EXPECT_GE(takes, 1u);
}
