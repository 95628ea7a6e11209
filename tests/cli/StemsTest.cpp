// --stems: beside each target a folder with one file per MIDI channel that
// plays notes, in the target's codec, named by the channel and its first
// instrument, each as long as the target and sample-aligned with it: with
// every setting, normalised or at a level, the limiter idle or shaping the
// mix hard, they add up to the target.
#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/ReferenceLoudness.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;
using codec::test::Decoded;

// Piano and drums (channels 1 and 10), then a vibraphone on channel 1.
const std::string kDrumPart = "jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid";
const std::string kKaraoke = "jazzsoft__test-karaoke-kar.mid";
// Two piano scales, on channels 1 and 2, whose peaks leave the
// limiter idle at -30 LUFS.
const std::string kTwoScales = "jazzsoft__test-2-tracks-type-2.mid";

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

double loudness(const Decoded& audio)
{
    codec::test::ReferenceLoudness meter(static_cast<int>(audio.rate), audio.channels, false);
    meter.add(audio.samples.data(), static_cast<std::size_t>(audio.frames()));
    return meter.integratedLufs();
}

// The stems decoded, each checked to be exactly as long as the mix and in
// its rate and channels, and their sum.
Decoded sumOfStems(const fs::path& folder, const std::set<std::string>& names, const Decoded& mix,
                   WaveFormat::Encoding encoding)
{
    Decoded sum = mix;
    std::fill(sum.samples.begin(), sum.samples.end(), 0.0f);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Decoded stem = codec::test::decodeFile(folder / name, encoding);
        EXPECT_EQ(stem.rate, mix.rate);
        EXPECT_EQ(stem.channels, mix.channels);
        EXPECT_EQ(stem.frames(), mix.frames());
        for (std::size_t i = 0; i < std::min(sum.samples.size(), stem.samples.size()); ++i)
            sum.samples[i] += stem.samples[i];
    }
    return sum;
}

// How far below the mix the difference of the sum to it lies, in dB.
double differenceDb(const Decoded& mix, const Decoded& sum)
{
    double error = 0, level = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        error += (static_cast<double>(mix.samples[i]) - sum.samples[i])
            * (static_cast<double>(mix.samples[i]) - sum.samples[i]);
        level += static_cast<double>(mix.samples[i]) * mix.samples[i];
    }
    return 10 * std::log10(error / level);
}

TEST(Stems, OneFilePerPlayingChannelInTheTargetsCodecThatAddUpToTheTarget)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path target = dir / "mix.flac";
    // At level 20 the limiter never acts on these songs.
    const auto run = runConvert(
        {"-o", QString::fromStdString(target.string()), QString::fromStdString(realMidi(kDrumPart)),
         QString::fromStdString(realMidi(kKaraoke)), "--stems", "--loudness", "off", "--level", "20", "--bits", "24"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const fs::path folder = dir / "mix.flac.stems";
    const std::set<std::string> names{"01-acoustic-grand-piano.flac", "10-drums.flac"};
    ASSERT_EQ(filesIn(folder), names);
    const Decoded mix = codec::test::decodeFile(target, WaveFormat::Encoding::Flac);
    const Decoded sum = sumOfStems(folder, names, mix, WaveFormat::Encoding::Flac);
    EXPECT_LT(differenceDb(mix, sum), -50.0) << "the stems add up to the target";
    // Each stem is tagged as the target is, with its chapters.
    for (const auto& name : names)
        EXPECT_EQ(codec::test::probe(folder / name).chapters, codec::test::probe(target).chapters) << name;
    EXPECT_EQ(codec::test::probe(target).chapters.size(), 2u);
}

TEST(Stems, NormalisedStemsGetTheTargetsGain)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path target = dir / "song.flac";
    // Far below the ceiling, where the limiter leaves the target alone: its
    // gain (some 10 dB down) is all there is to it.
    const auto run = runConvert({"-o", QString::fromStdString(target.string()),
                                 QString::fromStdString(realMidi(kTwoScales)), "--stems", "--loudness", "-30"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path folder = dir / "song.flac.stems";
    const std::set<std::string> names{"01-acoustic-grand-piano.flac", "02-acoustic-grand-piano.flac"};
    ASSERT_EQ(filesIn(folder), names);
    const Decoded mix = codec::test::decodeFile(target, WaveFormat::Encoding::Flac);
    EXPECT_NEAR(loudness(mix), -30.0, 0.5);
    const Decoded sum = sumOfStems(folder, names, mix, WaveFormat::Encoding::Flac);
    EXPECT_LT(differenceDb(mix, sum), -50.0);
}

// A target whose name is there is whole, stems and all: a run that stops
// before its stems are in place (here they cannot be written, as if the run
// had been killed there) leaves no target, and --skip-existing then
// converts it with its stems.
TEST(Stems, AreInPlaceBeforeTheTargetSoSkipExistingNeverLeavesThemOut)
{
    const struct {
        const char* what;
        QStringList loudness;
    } cases[] = {
        {"at a level", {"--loudness", "off"}},
        {"normalised", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = velmora::test::scratchDir();
        const fs::path target = dir / "song.flac";
        const fs::path folder = dir / "song.flac.stems";
        const QStringList arguments = QStringList{"-o", QString::fromStdString(target.string()),
                                                  QString::fromStdString(realMidi(kTwoScales)), "--stems"}
            + c.loudness;
        writeText(folder, "a file where the stems' folder goes");
        const auto stopped = runConvert(arguments);
        EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
        EXPECT_NE(stopped.err.find(folder.string()), std::string::npos) << stopped.err;
        EXPECT_FALSE(fs::exists(target)) << "a target without its stems";

        fs::remove(folder);
        const auto completed = runConvert(arguments + QStringList{"--skip-existing"});
        ASSERT_EQ(completed.exitCode, 0) << completed.err;
        EXPECT_TRUE(fs::exists(target));
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(filesIn(folder),
                  (std::set<std::string>{"01-acoustic-grand-piano.flac", "02-acoustic-grand-piano.flac"}));
    }
}

// Where the limiter shapes the mix, each stem follows it frame by frame (the
// gain curve the limiter drew from the mix), so the stems still add up to
// the target, at the card's rate or resampled, in stereo or mono, and none
// of them goes to full scale where the mix stays under the ceiling.
TEST(Stems, FollowTheTargetsLimiterAndAddUpToItAtEverySetting)
{
    // Band music with drums, bass and brass, four times as fast to keep it short.
    const std::string song = velmora::test::midiFile("ensemble/openmsx__city_blues_redfarn.mid").string();
    const struct {
        const char* name;
        QStringList options;
        bool limited;  // the limiter holds the mix at its ceiling
    } cases[] = {
        {"at the top of the level range", {"--loudness", "off", "--level", "255"}, true},
        {"normalised loud, resampled from the card's rate", {"--loudness", "-9", "--rate", "16000"}, true},
        {"at the start-up level, in mono", {"--loudness", "off", "--channels", "1"}, false},
        {"normalised", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = velmora::test::scratchDir();
        const fs::path target = dir / "band.flac";
        const auto run = runConvert(QStringList{"-o", QString::fromStdString(target.string()),
                                                QString::fromStdString(song), "--stems", "--tempo", "4", "--bits", "24"}
                                    + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const fs::path folder = dir / "band.flac.stems";
        const std::set<std::string> names = filesIn(folder);
        ASSERT_GE(names.size(), 5u);
        const Decoded mix = codec::test::decodeFile(target, WaveFormat::Encoding::Flac);
        const double peak = codec::test::truePeakDb(mix);
        EXPECT_LE(peak, -1.0 + 0.05);
        if (c.limited)
            EXPECT_GT(peak, -1.5) << "the limiter did not act";
        const Decoded sum = sumOfStems(folder, names, mix, WaveFormat::Encoding::Flac);
        EXPECT_LT(differenceDb(mix, sum), -50.0) << "the stems do not add up to the target";
        for (const auto& name : names) {
            const Decoded stem = codec::test::decodeFile(folder / name, WaveFormat::Encoding::Flac);
            const auto fullScale =
                std::count_if(stem.samples.begin(), stem.samples.end(), [](float x) { return std::fabs(x) >= 0.999f; });
            EXPECT_EQ(fullScale, 0) << name << " clips";
        }
    }
}

// A target converted before without stems is converted again when they
// are asked for with --skip-existing, and left alone once they are there.
TEST(Stems, SkipExistingConvertsAgainATargetMadeWithoutThem)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path target = dir / "song.flac";
    const QStringList plain{"-q",
                            "--loudness",
                            "off",
                            "-o",
                            QString::fromStdString(target.string()),
                            QString::fromStdString(realMidi(kTwoScales))};
    ASSERT_EQ(runConvert(plain).exitCode, 0);
    ASSERT_FALSE(fs::exists(dir / "song.flac.stems"));
    const QStringList withStems = plain + QStringList{"--stems", "--skip-existing", "--report", "-"};
    const auto again = runConvert(withStems);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("\"status\":\"written\""), std::string::npos) << again.out;
    EXPECT_EQ(filesIn(dir / "song.flac.stems"),
              (std::set<std::string>{"01-acoustic-grand-piano.flac", "02-acoustic-grand-piano.flac"}));
    const auto skipped = runConvert(withStems);
    EXPECT_NE(skipped.out.find("\"status\":\"skipped\""), std::string::npos) << skipped.out;
}

}
}
