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
    const Case cases[] = {{"1/1", true},  {"2/3", true},   {"3/3", true},   {"0/3", false},          {"4/3", false},
                          {"1/0", false}, {"-1/3", false}, {"1/3x", false}, {"1 /3", false},         {"13", false},
                          {"/3", false},  {"1/", false},   {"a/b", false},  {"1/99999999999", false}};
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
    // The views point into names, so the collection must outlive them and its names must stay
    // unchanged meanwhile. count may be at most the number of names.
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
        // Every 37th target weighs 200000, the others 2000 to 21999; track 1, for example, gets
        // 2000 + 7919 = 9919. Nothing is random, so each run cuts the same collection.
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
        // Slices count from 1, the vector from 0. A slice that got no target keeps a load of 0.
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
        // A target cannot be split, so no cut gets the fullest slice below the largest single
        // target; otherwise a quarter over the mean is allowed.
        EXPECT_LE(*std::max_element(load.begin(), load.end()), std::max(1.25 * mean, largest)) << n << " slices";

        // The first 400 lines cut alone: the same slices as within the 600.
        const auto prefix = cutIntoShards(c.views(400), {c.work.begin(), c.work.begin() + 400}, n);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), slices.begin())) << n << " slices";
    }
}

// The dealing rule spelled out plainly, a whole pass over the slices per
// target: each goes to the first slice, from its preferred one round in
// turn, whose load stays within 5/4 of the mean dealt so far; if none, to
// the least loaded, the first of those in the same order.
std::vector<int> dealPlainly(const std::vector<std::string_view>& names, const std::vector<std::uint64_t>& work, int n)
{
    std::vector<std::uint64_t> load(static_cast<std::size_t>(n));
    std::vector<int> slices;
    unsigned __int128 dealt = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int first = n == 1 ? 0 : preferredSlice(names[i], n) - 1;
        dealt += work[i];
        int chosen = -1, least = -1;
        for (int step = 0; step < n; ++step) {
            const int s = (first + step) % n;
            const auto after = static_cast<unsigned __int128>(load[static_cast<std::size_t>(s)] + work[i]);
            if (chosen < 0 && 4 * static_cast<unsigned __int128>(n) * after <= 5 * dealt)
                chosen = s;
            if (least < 0 || load[static_cast<std::size_t>(s)] < load[static_cast<std::size_t>(least)])
                least = s;
        }
        if (chosen < 0)
            chosen = least;
        load[static_cast<std::size_t>(chosen)] += work[i];
        slices.push_back(chosen + 1);
    }
    return slices;
}

TEST(Shard, TheQuickCutDealsAsThePlainRuleOnListsLongAndShort)
{
    struct Case {
        int targets;
        int slices;
    };
    // Fewer targets than slices, about as many, many more; a slice count
    // that is not a power of two and one that is; work skewed and even.
    const Case cases[] = {{1, 2},     {5, 7},      {40, 3},      {600, 16},   {600, 1000},  {3000, 2},
                          {3000, 64}, {3000, 999}, {3000, 4096}, {9000, 300}, {20000, 5000}};
    const auto skewed = skewedCollection(20000);
    for (const auto& c : cases) {
        const auto names = skewed.views(static_cast<std::size_t>(c.targets));
        const std::vector<std::uint64_t> work(skewed.work.begin(), skewed.work.begin() + c.targets);
        EXPECT_EQ(cutIntoShards(names, work, c.slices), dealPlainly(names, work, c.slices))
            << c.targets << " targets into " << c.slices << " slices, skewed work";
        const std::vector<std::uint64_t> even(static_cast<std::size_t>(c.targets), 1);
        EXPECT_EQ(cutIntoShards(names, even, c.slices), dealPlainly(names, even, c.slices))
            << c.targets << " targets into " << c.slices << " slices, even work";
    }
}

TEST(Shard, TheCutDependsOnlyOnTheNamesAndTheirWork)
{
    // Pinned: another build or machine must cut the same way.
    const std::vector<std::string_view> names{"out/a.mp3", "\u00dcn\u00efcode/b.mp3", "c.mp3", "d.mp3"};
    EXPECT_EQ(cutIntoShards(names, {100, 100, 100, 100}, 7), (std::vector<int>{5, 7, 1, 2}));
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
