#include "convert/Shard.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>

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

// A collection like a real one: mostly small songs, a few very large ones.
struct Collection {
    std::vector<std::string> names;
    std::vector<std::uint64_t> work;
    std::vector<std::string_view> views(std::size_t count) const
    {
        return {names.begin(), names.begin() + static_cast<long>(count)};
    }
};

Collection skewedCollection(int count)
{
    Collection c;
    for (int t = 0; t < count; ++t) {
        c.names.push_back("album " + std::to_string(t / 10) + "/track " + std::to_string(t) + ".mp3");
        c.work.push_back(t % 37 == 0 ? 200000 : 2000 + static_cast<std::uint64_t>(t * 7919 % 20000));
    }
    return c;
}

std::vector<double> loads(const std::vector<int>& slices, const std::vector<std::uint64_t>& work, int n)
{
    std::vector<double> load(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < slices.size(); ++i) {
        EXPECT_GE(slices[i], 1);
        EXPECT_LE(slices[i], n);
        load[static_cast<std::size_t>(slices[i] - 1)] += static_cast<double>(work[i]);
    }
    return load;
}

TEST(Shard, SlicesCarryAboutEqualWorkAndAppendedLinesMoveNoEarlierTarget)
{
    const auto c = skewedCollection(600);
    for (int n : {2, 3, 7, 16}) {
        const auto slices = cutIntoShards(c.views(600), c.work, n);
        const auto load = loads(slices, c.work, n);
        const double mean = std::accumulate(load.begin(), load.end(), 0.0) / n;
        const double largest = *std::max_element(c.work.begin(), c.work.end());
        EXPECT_LE(*std::max_element(load.begin(), load.end()), std::max(1.25 * mean, largest)) << n << " slices";

        // The first 400 lines cut alone: the same slices as within the 600.
        const auto prefix = cutIntoShards(c.views(400), {c.work.begin(), c.work.begin() + 400}, n);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), slices.begin())) << n << " slices";
    }
}

TEST(Shard, TheCutDependsOnlyOnTheNamesAndTheirWork)
{
    // Pinned: another build or machine must cut the same way.
    const std::vector<std::string_view> names{"out/a.mp3", "\u00dcn\u00efcode/b.mp3", "c.mp3", "d.mp3"};
    EXPECT_EQ(cutIntoShards(names, {100, 100, 100, 100}, 7), (std::vector<int>{5, 2, 3, 6}));
    // The same names with other work: the big one takes a slice to itself.
    const auto heavy = cutIntoShards(names, {1000, 10, 10, 10}, 2);
    EXPECT_NE(heavy[0], heavy[1]);
    EXPECT_EQ(heavy[1], heavy[2]);
    EXPECT_EQ(cutIntoShards(names, {1, 1, 1, 1}, 1), (std::vector<int>{1, 1, 1, 1}));
}

TEST(Shard, WorkIsTheSizeOfTheSourcesAndAtLeastOneByte)
{
    const auto dir = test::scratchDir();
    std::ofstream(dir / "a.mid") << std::string(300, 'x');
    std::ofstream(dir / "b.mid") << std::string(45, 'x');
    const std::vector<render::ConversionTarget> targets{{dir / "one.mp3", {dir / "a.mid", dir / "b.mid"}, "one.mp3"},
                                                {dir / "two.mp3", {dir / "missing.mid"}, "two.mp3"},
                                                {dir / "three.mp3", {dir}, "three.mp3"}};
    EXPECT_EQ(targetWork(targets), (std::vector<std::uint64_t>{345, 1, 1}));
}

}
}
