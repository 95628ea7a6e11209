/*
 * Runs a blocking ring between a producer thread and the test's own thread as consumer. Numbered
 * frames make a lost, repeated or swapped frame visible by value. One test streams far more than
 * the ring holds; the other fills a tiny ring to see push() block and then give up. In both, a
 * producer that may be blocked is released with abandon() before it is joined.
 */
#include "base/BlockingFrameRing.h"
#include "tests/support/NumberedFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace velmora::codec::test {
namespace {

using velmora::test::numberedFrames;

TEST(BlockingFrameRing, DeliversEveryFrameInOrderToASlowerBatchingConsumer)
{
    constexpr std::size_t kTotal = 50'000;
    base::BlockingFrameRing ring(1000, 2, 256);
    std::thread producer([&] {
        // The sizes fall just below, at and above the ring's 1000 frames, and at over four times
        // that, so some pushes must go in piecemeal.
        static constexpr std::size_t kChunks[] = {1, 999, 1000, 1001, 37, 4096};
        for (std::size_t done = 0, i = 0; done < kTotal; ++i) {
            const std::size_t count = std::min(kChunks[i % std::size(kChunks)], kTotal - done);
            ASSERT_TRUE(ring.push(numberedFrames(done, count).data(), count));
            done += count;
        }
        // The last frames may be fewer than the consumer's batch.
        ring.wakeConsumer();
    });
    std::size_t next = 0;
    bool inOrder = true;
    while (next < kTotal && inOrder) {
        // The token is taken before looking: taken afterwards, it could already include a push
        // made in between, and the wait might miss it.
        const auto token = ring.dataToken();
        const auto readable = ring.readable(300);
        if (readable.empty()) {
            ring.waitForData(token);
            continue;
        }
        for (std::size_t i = 0; i < readable.size(); i += 2, ++next)
            inOrder =
                inOrder && readable[i] == static_cast<float>(next) && readable[i + 1] == -static_cast<float>(next);
        ring.consume(readable.size() / 2);
    }
    // After a mismatch nobody consumes any more, so a producer blocked in push() would keep join()
    // waiting forever.
    if (!inOrder)
        ring.abandon();
    producer.join();
    EXPECT_TRUE(inOrder) << "frame " << next - 1 << " is not the one pushed there";
    EXPECT_EQ(ring.pushedFrames(), kTotal);
    EXPECT_EQ(ring.unreadFrames(), 0u);
}

TEST(BlockingFrameRing, AFullRingHoldsTheProducerUntilThereIsRoomOrItIsAbandoned)
{
    base::BlockingFrameRing ring(4, 2);
    ASSERT_TRUE(ring.push(numberedFrames(0, 4).data(), 4));
    // This flag is atomic because it is read while the producer runs; pushed is read only after
    // join().
    std::atomic<bool> returned{false};
    bool pushed = true;
    std::thread producer([&] {
        pushed = ring.push(numberedFrames(4, 6).data(), 6);
        returned = true;
    });

    // Room for two frames lets two of the six in; the other four wait.
    ring.consume(2);
    // The deadline turns a push that never gets in into a failed expectation instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ring.pushedFrames() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ring.pushedFrames(), 6u);
    EXPECT_FALSE(returned) << "push() must wait while frames are left that do not fit";
    // What is readable in one piece ends at the end of the buffer.
    const auto readable = ring.readable(4);
    // Frames 2 to 5 are unread, but 4 and 5 went into the space freed at the start, so one piece
    // holds just 2 and 3.
    EXPECT_EQ(std::vector<float>(readable.begin(), readable.end()), numberedFrames(2, 2));

    ring.abandon();
    producer.join();
    EXPECT_FALSE(pushed) << "an abandoned ring reports the frames it could not take";
    EXPECT_EQ(ring.pushedFrames(), 6u);
}

}
}
