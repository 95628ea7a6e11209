/*
 * Checks how the lines "source -> target" of a conversion list become targets, from text in memory
 * and, in the last test, from files. Parsing yields two results side by side: the targets, each
 * with its sources in list order, and the problems, worded with the list's name and line. A bad
 * line adds a problem while the other lines still count. Paths are resolved at a base folder
 * before targets are compared. Two tests also ask for the shards one by one and compare them with
 * the whole list.
 */
#include "convert/ConversionList.h"
#include "convert/Shard.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velmora::convert {
namespace {

using Sources = std::vector<std::filesystem::path>;

TEST(ConversionList, JoinsConsecutiveLinesOfOneTargetAndSkipsBlanksAndComments)
{
    // Covers a CRLF ending, a blank line, a line of white space, an indented comment and a last
    // line without a newline. What lies between the two album lines must not part them.
    const auto list = parseConversionList("# an album\n"
                                          "/m/a.mid -> /out/album.mp3\r\n"
                                          "\n"
                                          "   \t\n"
                                          "  # indented comment\n"
                                          "/m/b.mid -> /out/album.mp3\n"
                                          "/m/c.mid -> /out/single.mp3\n"
                                          "/m/a.mid -> /out/again.mp3",
                                          "l.txt", "/base");
    ASSERT_TRUE(list.problems.empty()) << list.problems.front();
    ASSERT_EQ(list.targets.size(), 3u);
    EXPECT_EQ(list.targets[0].target, "/out/album.mp3");
    EXPECT_EQ(list.targets[0].sources, (Sources{"/m/a.mid", "/m/b.mid"}));
    EXPECT_EQ(list.targets[1].sources, (Sources{"/m/c.mid"}));
    EXPECT_EQ(list.targets[2].target, "/out/again.mp3");
    EXPECT_EQ(list.targets[2].sources, (Sources{"/m/a.mid"}));
}

TEST(ConversionList, CutsAtTheFirstSeparatorAndResolvesRelativePathsAtTheListsFolder)
{
    const auto list = parseConversionList("songs/x -> y.mid -> out/x.mp3\n"
                                          "../up.mid -> /abs/t.mp3\n",
                                          "l.txt", "/lists/here");
    ASSERT_EQ(list.targets.size(), 2u);
    // As the window cuts an entry: the source ends at the first " -> ".
    EXPECT_EQ(list.targets[0].sources, (Sources{"/lists/here/songs/x"}));
    EXPECT_EQ(list.targets[0].target, "/lists/here/y.mid -> out/x.mp3");
    // listedTarget keeps the text of the list, while target is resolved at the folder.
    EXPECT_EQ(list.targets[0].listedTarget, "y.mid -> out/x.mp3");
    EXPECT_EQ(list.targets[1].sources, (Sources{"/lists/up.mid"}));
    EXPECT_EQ(list.targets[1].target, "/abs/t.mp3");
}

TEST(ConversionList, ResolvesEveryRelativeSpellingAsTheNormalPath)
{
    // Plain paths take a shortcut past lexically_normal: each spelling must
    // still come out as the normal path, or one target could go by two names.
    for (const std::string base : {"/lists/here", "/lists/here/", "/lists/./x/../here", "/"})
        for (const std::string text : {"t.mp3", "a/t.mp3", "a//t.mp3", "./t.mp3", "a/./t.mp3", "a/../t.mp3", "../t.mp3",
                                       "a/", ".", "a/.hidden", "a..b/t.mp3", "/abs//t.mp3"}) {
            const auto list = parseConversionList("s.mid -> " + text + "\n", "l.txt", base);
            ASSERT_EQ(list.targets.size(), 1u) << base << " " << text;
            // Compared as strings: two paths are equal when their elements are, so path's own ==
            // would let a doubled slash pass. An absolute text replaces the base: "/abs//t.mp3"
            // gives "/abs/t.mp3".
            EXPECT_EQ(list.targets[0].target.native(), (std::filesystem::path(base) / text).lexically_normal().native())
                << base << " " << text;
        }
}

TEST(ConversionList, TheShardsOfAListTogetherHoldEveryTargetOnce)
{
    // dup.mp3 comes back on the last line, after other targets, so it is a problem and not a
    // target: 40 remain, not 41.
    std::string text = "a.mid -> dup.mp3\n";
    for (int t = 0; t < 40; ++t)
        text += "a.mid -> t" + std::to_string(t) + ".mp3\nb.mid -> t" + std::to_string(t) + ".mp3\n";
    text += "bad line\nb.mid -> dup.mp3\n";
    const auto whole = parseConversionList(text, "l.txt", "/b");
    ASSERT_EQ(whole.targets.size(), 40u);
    std::vector<std::filesystem::path> seen;
    for (int k = 1; k <= 3; ++k) {
        const auto shard = parseConversionList(text, "l.txt", "/b", {k, 3});
        EXPECT_EQ(shard.problems, whole.problems);
        EXPECT_GT(shard.targets.size(), 5u);
        for (const auto& target : shard.targets) {
            EXPECT_EQ(target.sources, (Sources{"/b/a.mid", "/b/b.mid"}));
            seen.push_back(target.target);
        }
    }
    // The shards are gathered one after the other, so the order can differ from the list's.
    // Sorting keeps doubles, so a target in two shards would still show.
    std::sort(seen.begin(), seen.end());
    std::vector<std::filesystem::path> all;
    for (const auto& target : whole.targets)
        all.push_back(target.target);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
}

// A long list sizes its files on several threads, from the list's folder:
// its slices must be those of the same targets sized one by one.
TEST(ConversionList, ALongListIsCutAsItsTargetsSizedOneByOne)
{
    const auto dir = test::scratchDir();
    std::filesystem::create_directories(dir / "midi");
    // Sizes from 100 to 36100 bytes, all different, so a file sized wrongly can move the cut.
    for (int f = 0; f < 7; ++f)
        std::ofstream(dir / "midi" / (std::to_string(f) + ".mid")) << std::string(100 + 1000 * f * f, 'x');
    std::string text;
    // Every fifth source is absolute, the others relative to the list's folder. 7919 leaves 2 when
    // divided by 7, so the files come in the order 0, 2, 4, 6, 1, 3, 5.
    for (int t = 0; t < 120000; ++t)
        text += (t % 5 == 0 ? dir.string() + "/midi/" : std::string("midi/")) + std::to_string(t * 7919 % 7)
            + ".mid -> out/" + std::to_string(t / 100) + "/" + std::to_string(t) + ".mp3\n";
    const auto whole = parseConversionList(text, "l.txt", dir);
    ASSERT_EQ(whole.targets.size(), 120000u);
    const auto expected = cutIntoShards(whole.targets, 4);
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::filesystem::path> want;
        // Both vectors stay unsorted: a shard must also keep the list's order.
        for (std::size_t i = 0; i < whole.targets.size(); ++i)
            if (expected[i] == k)
                want.push_back(whole.targets[i].target);
        std::vector<std::filesystem::path> got;
        // The loop's range is a member of a temporary list, which lives until the loop ends
        // because the range refers directly to that member.
        for (const auto& target : parseConversionList(text, "l.txt", dir, {k, 4}).targets)
            got.push_back(target.target);
        EXPECT_EQ(got, want) << "shard " << k;
    }
}

TEST(ConversionList, ReportsLinesWithoutATargetAndTargetsThatComeBack)
{
    // Four faults in seven lines: no separator, a target that returns after another, an empty
    // target and an empty source.
    const auto list = parseConversionList("a.mid -> t.mp3\n"
                                          "no separator here\n"
                                          "b.mid -> u.mp3\n"
                                          "c.mid -> t.mp3\n"
                                          "d.mid -> \n"
                                          " -> v.mp3\n"
                                          "e.mid -> w.mp3\n",
                                          "l.txt", "/b");
    ASSERT_EQ(list.problems.size(), 4u);
    EXPECT_EQ(list.problems[0], "l.txt:2: not a line \"source -> target\"");
    EXPECT_NE(list.problems[1].find("l.txt:4: /b/t.mp3 was already the target of line 1"), std::string::npos)
        << list.problems[1];
    EXPECT_EQ(list.problems[2].rfind("l.txt:5:", 0), 0u);
    EXPECT_EQ(list.problems[3].rfind("l.txt:6:", 0), 0u);
    // t.mp3 would be written twice, the second over the first: neither is.
    ASSERT_EQ(list.targets.size(), 2u);
    EXPECT_EQ(list.targets[0].target, "/b/u.mp3");
    EXPECT_EQ(list.targets[1].target, "/b/w.mp3");
}

// A path may be written plainly, with "." and ".." steps, or absolutely:
// each names one file, so lines with any of them join into one target,
// and a target that comes back is found whichever way it is written.
TEST(ConversionList, APathIsTheSameTargetHoweverTheListWritesIt)
{
    const auto list = parseConversionList("a.mid -> t.mp3\n"
                                          "./b.mid -> ./t.mp3\n"
                                          "/b/c.mid -> /b/t.mp3\n"
                                          "d.mid -> x/../u.mp3\n"
                                          "e.mid -> /b/u.mp3\n"
                                          "f.mid -> /elsewhere/v.mp3\n"
                                          "g.mid -> sub/../t.mp3\n",
                                          "l.txt", "/b");
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_NE(list.problems[0].find("l.txt:7: /b/t.mp3 was already the target of line 1"), std::string::npos)
        << list.problems[0];
    ASSERT_EQ(list.targets.size(), 2u);
    EXPECT_EQ(list.targets[0].target, "/b/u.mp3");
    EXPECT_EQ(list.targets[0].sources, (std::vector<std::filesystem::path>{"/b/d.mid", "/b/e.mid"}));
    EXPECT_EQ(list.targets[1].target, "/elsewhere/v.mp3");
    EXPECT_EQ(list.targets[1].sources, (std::vector<std::filesystem::path>{"/b/f.mid"}));
}

TEST(ConversionList, AFileThatCannotBeReadIsAnErrorNamingIt)
{
    const auto dir = test::scratchDir();
    // The inner handler checks the message and throws on, so that the outer macro still sees the
    // ListError; without the rethrow it would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                readConversionList(dir / "missing.txt");
            } catch (const ListError& error) {
                EXPECT_NE(std::string(error.what()).find("missing.txt"), std::string::npos);
                throw;
            }
        },
        ListError);
    EXPECT_THROW(readConversionList(dir), ListError);

    std::ofstream(dir / "l.txt") << "a.mid -> t.mp3\n";
    const auto list = readConversionList(dir / "l.txt");
    ASSERT_EQ(list.targets.size(), 1u);
    // No base is passed here: it is the folder of the list file.
    EXPECT_EQ(list.targets[0].target, dir / "t.mp3");
}

}
}
