// A side thread's failure comes back through join(), and a caller that
// fails first still waits for it.

#include "base/SideThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace velmora::base::test {
namespace {

TEST(SideThread, JoinWaitsForTheWorkAndRethrowsWhatItThrew)
{
    // A plain int is enough, because join() orders the thread's write before the read below.
    int done = 0;
    SideThread fine([&] { done = 1; });
    fine.join();
    EXPECT_EQ(done, 1);

    SideThread failing([] { throw std::runtime_error("the second half cannot be encoded"); });
    try {
        failing.join();
        ADD_FAILURE() << "join() returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the second half cannot be encoded");
    }
}

TEST(SideThread, ACallerThatFailsFirstWaitsForItsSideThread)
{
    std::atomic<bool> finished{false};
    try {
        // Declared inside the try block, so unwinding destroys it before the handler runs. Its
        // destructor has to wait and keep the thread's exception to itself: one escaping during
        // unwinding would call std::terminate.
        SideThread side([&] {
            // The pause makes it likely that the caller throws while the work is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
            throw std::runtime_error("dropped: the caller's own failure is told");
        });
        throw std::logic_error("the caller's failure");
    } catch (const std::logic_error&) {
        EXPECT_TRUE(finished) << "the side thread outlived its owner";
    }
}

}
}
