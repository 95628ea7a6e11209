/*
 * Exercises a small ring of two-float frames that refuses what does not fit; the counts push() and
 * pop() return and the order of the numbered frames show what was kept.
 */
#include "base/DroppingFrameRing.h"
#include "tests/support/NumberedFrames.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::backends::test {
namespace {

using velmora::test::numberedFrames;

std::vector<float> popped(base::DroppingFrameRing& ring, std::size_t count)
{
    std::vector<float> frames(2 * count);
    frames.resize(2 * ring.pop(frames.data(), count));
    return frames;
}

TEST(DroppingFrameRing, TakesWhatFitsDropsTheRestAndKeepsOrderAcrossTheWrap)
{
    base::DroppingFrameRing ring(4);
    EXPECT_EQ(ring.push(numberedFrames(0, 3).data(), 3), 3u);
    EXPECT_EQ(popped(ring, 2), numberedFrames(0, 2));

    // One frame is unread: three of these five fit, wrapping round the end.
    EXPECT_EQ(ring.push(numberedFrames(3, 5).data(), 5), 3u);
    EXPECT_EQ(ring.available(), 4u);
    EXPECT_EQ(ring.push(numberedFrames(8, 1).data(), 1), 0u) << "a full ring takes nothing";

    // Frame 2 is left from the first push and 3 to 5 from the second; 6, 7 and 8 were dropped.
    EXPECT_EQ(popped(ring, 10), numberedFrames(2, 4));
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(popped(ring, 1), std::vector<float>{});
}

}
}
