#include "convert/Shard.h"

#include <gtest/gtest.h>

namespace velmora::convert {
namespace {

TEST(Shard, ParsesOnlyKOfNWithinRange)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"1/1", true}, {"2/3", true}, {"3/3", true}, {"0/3", false}, {"4/3", false},
                          {"1/0", false}, {"-1/3", false}, {"1/3x", false}, {"1 /3", false}, {"13", false},
                          {"/3", false}, {"1/", false}, {"a/b", false}, {"1/99999999999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(parseShard(c.text).has_value(), c.valid) << c.text;
    const auto shard = parseShard("2/3");
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->index, 2);
    EXPECT_EQ(shard->count, 3);
}

TEST(Shard, EveryTargetFallsInExactlyOneSliceAndTheSlicesAreFixed)
{
    const int n = 5;
    std::vector<int> sizes(n);
    for (int t = 0; t < 1000; ++t) {
        const std::string name = "album " + std::to_string(t) + "/track.mp3";
        int slices = 0;
        for (int k = 1; k <= n; ++k)
            if (inShard(name, {k, n})) {
                ++slices;
                ++sizes[k - 1];
            }
        EXPECT_EQ(slices, 1) << name;
    }
    for (int size : sizes)
        EXPECT_GT(size, 150); // no slice starves
    // Pinned: another build or machine must cut the same way.
    EXPECT_TRUE(inShard("out/a.mp3", {1, 7}));
    EXPECT_TRUE(inShard("\u00dcn\u00efcode/b.mp3", {4, 7}));
}

}
}
