// A data set's tracks: a folder per source named after it, made unique in
// the list's order before the list is cut into shards, so every shard names
// every track alike.
#include "convert/DatasetList.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace velmora::convert {
namespace {

namespace fs = std::filesystem;

// Pairs each text with its place counted from 1, the line number that the messages then show.
std::vector<DatasetLine> numbered(const std::vector<std::string>& texts)
{
    std::vector<DatasetLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i)
        lines.push_back({texts[i], static_cast<int>(i + 1)});
    return lines;
}

TEST(DatasetList, EachSourceGetsAFolderNamedAfterItUniqueInTheListsOrder)
{
    const fs::path base = "/music";
    const fs::path set = "/set";
    const auto list = datasetTracks(
        numbered({"a/song.mid", "b/song.mid", "c/song-2.mid", "tune.MID", "d/.hidden.mid", "other.mid -> named",
                  "x.mid -> song", "y.mid -> .dot", "z.mid -> a/b", "/abs/piece.kar"}),
        "list.txt", base, set);
    // A dot in front becomes an underscore when the name is taken from the source, as in
    // "_hidden"; a name written in the list is refused instead, as ".dot" is.
    const struct {
        std::string name;
        std::string source;
        bool clash;
    } expected[] = {
        {"song", "/music/a/song.mid", false},
        {"song-2", "/music/b/song.mid", true},
        // Its own name was given to the one before: the next free.
        {"song-2-2", "/music/c/song-2.mid", true},
        {"tune", "/music/tune.MID", false},
        {"_hidden", "/music/d/.hidden.mid", false},
        {"named", "/music/other.mid", false},
        {"song-3", "/music/x.mid", true},
        {"piece", "/abs/piece.kar", false},
    };
    ASSERT_EQ(list.targets.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& track = list.targets[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(track.listedTarget, expected[i].name);
        EXPECT_EQ(track.target, set / expected[i].name);
        ASSERT_EQ(track.sources.size(), 1u);
        EXPECT_EQ(track.sources.front(), expected[i].source);
        // Each track carries its own warnings: one if its name was already given, none otherwise,
        // so "_hidden" has none.
        ASSERT_EQ(track.listWarnings.size(), expected[i].clash ? 1u : 0u);
        if (expected[i].clash)
            EXPECT_EQ(track.listWarnings.front().kind, "name-clash");
    }
    EXPECT_EQ(list.targets[1].listWarnings.front().text,
              "list.txt:2: b/song.mid: the track name \"song\" is /music/a/song.mid's; this track is \"song-2\"");
    ASSERT_EQ(list.problems.size(), 2u);
    EXPECT_EQ(list.problems[0],
              "list.txt:8: the track's name \".dot\" starts with a dot, which the data set keeps "
              "for its own files");
    EXPECT_EQ(list.problems[1], "list.txt:9: the track's name \"a/b\" holds a slash: it must be one folder's name");
}

TEST(DatasetList, ShardsNameEveryTrackAsTheWholeListDoes)
{
    const auto dir = velmora::test::scratchDir();
    std::string text = "# a comment, then a blank line\n\n";
    std::vector<std::string> texts;
    // All forty sources are called take.mid, in seven folders, so all but the first clash. The
    // folders repeat, and a file listed again still gets a track of its own.
    for (int i = 0; i < 40; ++i) {
        const std::string source = "f" + std::to_string(i % 7) + "/take.mid";
        fs::create_directories(dir / ("f" + std::to_string(i % 7)));
        std::ofstream(dir / source) << std::string(static_cast<std::size_t>(100 + i), 'x');
        text += source + "\n";
    }
    std::ofstream(dir / "list.txt") << text;

    const auto whole = readDatasetList(dir / "list.txt", dir / "set");
    ASSERT_EQ(whole.targets.size(), 40u);
    std::map<std::string, std::string> names;  // name -> source
    // A name given twice would overwrite its entry and leave fewer than 40.
    for (const auto& track : whole.targets)
        names[track.listedTarget] = track.sources.front().string();
    EXPECT_EQ(names.size(), 40u) << "every name is unique";

    std::map<std::string, std::string> sharded;
    for (int k = 1; k <= 3; ++k) {
        const auto shard = readDatasetList(dir / "list.txt", dir / "set", Shard{k, 3});
        EXPECT_FALSE(shard.targets.empty());
        // emplace changes nothing and returns false if an earlier shard already holds the name.
        for (const auto& track : shard.targets)
            EXPECT_TRUE(sharded.emplace(track.listedTarget, track.sources.front().string()).second)
                << track.listedTarget << " in two shards";
    }
    EXPECT_EQ(sharded, names) << "the shards together are the whole list, named alike";
}

}
}
