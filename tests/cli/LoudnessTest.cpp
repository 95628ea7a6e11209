#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/FileSizeLimit.h"
#include "tests/codec/ReferenceLoudness.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

struct Measured {
    double lufs;
    double dbtp;
};

Measured measureDecoded(const fs::path& mp3)
{
    const auto decoded = codec::test::decodeMp3(mp3);
    codec::test::ReferenceLoudness meter(static_cast<int>(decoded.rate), decoded.channels, true);
    meter.add(decoded.samples.data(), static_cast<std::size_t>(decoded.frames()));
    return {meter.integratedLufs(), meter.truePeakDbtp()};
}

// Reported figures: "... <tab>-16.0 LUFS<tab>-1.2 dBTP".
Measured reported(const std::string& line)
{
    const auto lufs = line.find(" LUFS");
    const auto lufsStart = line.rfind('\t', lufs) + 1;
    const auto dbtp = line.find(" dBTP");
    const auto dbtpStart = line.rfind('\t', dbtp) + 1;
    return {std::stod(line.substr(lufsStart, lufs - lufsStart)), std::stod(line.substr(dbtpStart, dbtp - dbtpStart))};
}

TEST(Loudness, NormalisedTargetsDecodeAtTheWantedLoudnessUnderTheCeiling)
{
    const std::string karaoke = "jazzsoft__test-karaoke-kar.mid";
    const std::string drumPart = "jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid";
    // One drum hit after another: peaks far above the loudness, so the
    // limiter works hard to reach it.
    const std::string drums = "jazzsoft__test-all-gm-percussion.mid";
    struct Case {
        const char* loudness;  // nullptr: the default
        double lufs;
        int format;
        std::vector<std::string> songs;
    };
    const Case cases[] = {{nullptr, -16.0, 1, {karaoke, drums}},
                          {nullptr, -16.0, 4, {karaoke, drumPart}},
                          {"-23", -23.0, 2, {drumPart}},
                          {"-14", -14.0, 3, {karaoke}}};
    for (const auto& c : cases) {
        const auto dir = velmora::test::scratchDir();
        std::string list;
        for (std::size_t i = 0; i < c.songs.size(); ++i)
            list += realMidi(c.songs[i]) + " -> " + std::to_string(i) + ".mp3\n";
        // A joined target: two songs of different loudness, normalised as one.
        list += realMidi("jazzsoft__test-c-major-scale.mid") + " -> joined.mp3\n" + realMidi("fluidsynth__ⓉⒺⓈⓉ.mid")
            + " -> joined.mp3\n";
        writeText(dir / "list.txt", list);
        QStringList args{"--list", QString::fromStdString((dir / "list.txt").string()), "-f",
                         QString::number(c.format)};
        if (c.loudness)
            args << "--loudness" << c.loudness;
        const auto run = runConvert(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.outLines().size(), c.songs.size() + 1);
        for (const auto& line : run.outLines()) {
            const fs::path target = line.substr(0, line.find('\t'));
            const auto decoded = measureDecoded(target);
            const auto said = reported(line);
            const std::string where = line + " (format " + std::to_string(c.format) + ")";
            EXPECT_NEAR(decoded.lufs, c.lufs, 0.5) << where;
            EXPECT_LE(decoded.dbtp, -1.0) << where;
            // The line tells what a player decodes (to the tenth shown).
            EXPECT_NEAR(said.lufs, decoded.lufs, 0.051) << where;
            EXPECT_NEAR(said.dbtp, decoded.dbtp, 0.051) << where;
            EXPECT_EQ(line.find("warning"), std::string::npos) << where;
        }
    }
}

// The samples kept for measuring go to the temporary folder; when it cannot
// take them (here: a file size limit, inherited by the converter, in place of
// a full disk) the target fails with the reason and nothing is written.
TEST(Loudness, ATemporaryFolderThatCannotTakeTheSamplesFailsTheTargetWithTheReason)
{
    const auto dir = velmora::test::scratchDir();
    const auto target = dir / "karaoke.mp3";
    CommandResult run;
    {
        const codec::test::FileSizeLimit limit(1 << 20);
        run = runConvert({"-o", QString::fromStdString(target.string()),
                          QString::fromStdString(realMidi("jazzsoft__test-karaoke-kar.mid"))});
    }
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(target));
}

TEST(Loudness, OffLetsTheLevelSetTheLoudnessAsInTheWindow)
{
    const auto dir = velmora::test::scratchDir();
    const auto song = realMidi("jazzsoft__test-karaoke-kar.mid");
    for (const char* level : {"10", "40"})
        ASSERT_EQ(runConvert({"-o", QString::fromStdString((dir / level).string() + ".mp3"),
                              QString::fromStdString(song), "--loudness", "off", "--level", level})
                      .exitCode,
                  0);
    const auto low = measureDecoded(dir / "10.mp3");
    const auto high = measureDecoded(dir / "40.mp3");
    // The slider's linear law where the limiter does not act (high
    // levels are held at the ceiling instead): 40 / 10 is 12.04 dB.
    EXPECT_NEAR(high.lufs - low.lufs, 12.04, 0.3);
}

}
}
