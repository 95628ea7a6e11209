#include "render/Augmentation.h"

#include "midi/MidiFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace velmora::render {
namespace {

namespace fs = std::filesystem;

std::uint64_t hashOf(const std::string& text)
{
    return contentHash({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

Augmentation threeFonts(Vary vary, std::optional<GainRange> gains = {})
{
    return {.soundFonts = {"a.sf2", "b.sf2", "c.sf2"}, .seed = 0, .vary = vary, .stemGainDb = gains};
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The hash is the one the header writes out, on every machine and build:
// published values of FNV-1a, and choices worked out by hand from the
// header's formulas (by an independent script) for three SoundFonts and a
// range of -6 to 6 dB.
TEST(Augmentation, TheHashIsTheDocumentedOneOnEveryMachine)
{
    EXPECT_EQ(hashOf(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(hashOf("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(hashOf("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(identityOfHashes({hashOf("MThd")}), 0x8b449551ba8de042ULL);
    EXPECT_EQ(identityOfHashes({hashOf("a"), hashOf("b")}), 0xd49888eccd65417aULL);

    struct Case {
        std::uint64_t seed;
        std::uint64_t identity;
        std::size_t track;
        std::array<std::size_t, 16> stems;
        std::array<double, 4> gains;  // channels 1 to 4
    };
    const Case cases[] = {
        {0, 0, 1, {0, 1, 1, 1, 2, 0, 1, 1, 1, 1, 0, 1, 0, 2, 0, 0}, {-3.75, -0.58, 0.33, 0.45}},
        {1, 0, 2, {1, 1, 0, 0, 1, 1, 0, 1, 2, 0, 0, 2, 2, 2, 2, 0}, {-5.62, 4.52, 3.94, -4.12}},
        {0, 1, 0, {2, 1, 2, 0, 1, 2, 2, 2, 2, 0, 0, 2, 0, 2, 1, 0}, {3.96, 5.96, 2.01, -5.62}},
        {42, 0x0123456789abcdefULL, 0, {1, 1, 1, 0, 2, 0, 0, 2, 1, 1, 2, 0, 2, 1, 1, 0}, {1.59, -1.96, -5.92, -0.02}},
        {~0ULL, 0xfedcba9876543210ULL, 2, {2, 1, 1, 2, 0, 1, 0, 0, 2, 0, 1, 2, 2, 0, 2, 2}, {1.29, 4.68, -2.39, -5.96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", identity " + std::to_string(c.identity));
        const Choices stem = choose(threeFonts(Vary::Stem, GainRange{-6, 6}), c.seed, c.identity);
        EXPECT_EQ(stem.trackSoundFont, c.track);
        EXPECT_EQ(stem.channelSoundFont, c.stems);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_DOUBLE_EQ(stem.channelGainDb[channel], c.gains[channel]) << "channel " << channel + 1;
        // Per track, every channel takes the target's SoundFont, which is the
        // same as with stems varying; the gains do not depend on it.
        const Choices track = choose(threeFonts(Vary::Track, GainRange{-6, 6}), c.seed, c.identity);
        EXPECT_EQ(track.trackSoundFont, c.track);
        for (int channel = 0; channel < 16; ++channel)
            EXPECT_EQ(track.channelSoundFont[channel], c.track);
        EXPECT_EQ(track.channelGainDb, stem.channelGainDb);
    }
}

// A thousand pieces of music, four SoundFonts: every SoundFont plays about
// a quarter of them, and the gains cover their range, either side of 0 dB.
TEST(Augmentation, ChoicesSpreadOverTheSoundFontsAndTheRange)
{
    Augmentation augmentation{.soundFonts = {"1.sf2", "2.sf2", "3.sf2", "4.sf2"},
                              .seed = 7,
                              .vary = Vary::Stem,
                              .stemGainDb = GainRange{-6, 6}};
    std::map<std::size_t, int> tracks;
    std::map<std::size_t, int> stems;
    double lowest = 100, highest = -100;
    int negative = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t identity = identityOfHashes({hashOf("song" + std::to_string(i) + ".mid")});
        const Choices choices = choose(augmentation, 7, identity);
        ++tracks[choices.trackSoundFont];
        for (const std::size_t font : choices.channelSoundFont)
            ++stems[font];
        for (const double gain : choices.channelGainDb) {
            EXPECT_GE(gain, -6.0);
            EXPECT_LE(gain, 6.0);
            EXPECT_DOUBLE_EQ(gain, std::round(gain * 100) / 100);
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
            negative += gain < 0;
        }
    }
    ASSERT_EQ(tracks.size(), 4u);
    for (const auto& [font, count] : tracks)
        EXPECT_TRUE(count > 200 && count < 300) << "SoundFont " << font << ": " << count << " of 1000";
    ASSERT_EQ(stems.size(), 4u);
    for (const auto& [font, count] : stems)
        EXPECT_TRUE(count > 3600 && count < 4400) << "SoundFont " << font << ": " << count << " of 16000 stems";
    EXPECT_LT(lowest, -5.9);
    EXPECT_GT(highest, 5.9);
    EXPECT_TRUE(negative > 7200 && negative < 8800) << negative;
}

// Another seed chooses otherwise; one channel's choices are not another's.
TEST(Augmentation, OtherSeedsAndOtherChannelsChooseOtherwise)
{
    const Augmentation augmentation = threeFonts(Vary::Stem, GainRange{-10, 0});
    int sameTrack = 0;
    int sameGain = 0;
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t identity = identityOfHashes({hashOf(std::to_string(i))});
        const Choices one = choose(augmentation, 1, identity);
        const Choices two = choose(augmentation, 2, identity);
        sameTrack += one.trackSoundFont == two.trackSoundFont;
        sameGain += one.channelGainDb[0] == two.channelGainDb[0];
        std::set<double> gains(one.channelGainDb.begin(), one.channelGainDb.end());
        EXPECT_GT(gains.size(), 12u) << "source " << i;
        std::set<std::size_t> fonts(one.channelSoundFont.begin(), one.channelSoundFont.end());
        EXPECT_GE(fonts.size(), 2u) << "source " << i;
    }
    // By chance a third of the targets keep their SoundFont.
    EXPECT_TRUE(sameTrack > 60 && sameTrack < 140) << sameTrack;
    EXPECT_LT(sameGain, 10);
}

TEST(Augmentation, NothingToChooseLeavesTheRunsSoundFontAndNoGain)
{
    const Augmentation one{.soundFonts = {"only.sf2"}, .seed = 3, .vary = Vary::Stem};
    EXPECT_FALSE(one.chooses());
    const Choices choices = choose(one, 3, 12345);
    EXPECT_EQ(choices.trackSoundFont, 0u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(choices.channelSoundFont[c], 0u);
        EXPECT_EQ(choices.channelGainDb[c], 0.0);
    }
    EXPECT_TRUE((Augmentation{.seed = 3, .stemGainDb = GainRange{-1, 1}}.chooses()));
    EXPECT_FALSE((Augmentation{.soundFonts = {"a.sf2", "b.sf2"}}.chooses()));
    // A range of one value gives it to every channel.
    const Choices fixed = choose({.seed = 9, .stemGainDb = GainRange{-2.5, -2.5}}, 9, 1);
    for (const double gain : fixed.channelGainDb)
        EXPECT_EQ(gain, -2.5);
}

// The identity is the music's bytes: a copy under another name and place
// is the same music, an edited file or another order of sources is not.
TEST(Augmentation, TheSourcesIdentityFollowsTheirBytesNotTheirNames)
{
    const fs::path dir = velmora::test::scratchDir();
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "a.mid", "MThd first song");
    writeFile(dir / "elsewhere" / "renamed.mid", "MThd first song");
    writeFile(dir / "b.mid", "MThd second song");
    writeFile(dir / "edited.mid", "MThd first song!");

    const auto a = sourceIdentity({dir / "a.mid"});
    EXPECT_EQ(a, identityOfHashes({hashOf("MThd first song")}));
    EXPECT_EQ(sourceIdentity({dir / "elsewhere" / "renamed.mid"}), a);
    EXPECT_NE(sourceIdentity({dir / "edited.mid"}), a);
    const auto ab = sourceIdentity({dir / "a.mid", dir / "b.mid"});
    EXPECT_NE(ab, a);
    EXPECT_NE(sourceIdentity({dir / "b.mid", dir / "a.mid"}), ab);

    try {
        sourceIdentity({dir / "a.mid", dir / "missing.mid"});
        ADD_FAILURE() << "a missing source gave an identity";
    } catch (const midi::MidiFileError& error) {
        EXPECT_NE(std::string(error.what()).find((dir / "missing.mid").string() + ": cannot open the file"),
                  std::string::npos)
            << error.what();
    }
}

}
}
