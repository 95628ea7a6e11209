// A target's extension picks its codec, on the command line as in a list:
// each codec written at the format's rate, channels and bit rate or at what
// --rate, --channels and --bits ask, to its exact length, brought to the
// loudness asked for, joined songs as chapters; a target no codec takes
// fails with a message naming it while the others are written.
#include "codec/TargetFormat.h"
#include "tests/cli/CommandKit.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/ReferenceLoudness.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;

// What one report line says of a target that was written. The tests hold samples against decoded
// frame counts, so it is a length per channel, not a total over both channels.
struct Written {
    std::int64_t samples = 0;
    int rate = 0;
    std::string codec;
};

// The report's lines of written targets, by target name.
std::map<std::string, Written> writtenTargets(const fs::path& report)
{
    // Keyed by file name alone, without its folder, so the targets of one report must differ in
    // name; of two alike, the later line would replace the earlier.
    std::map<std::string, Written> written;
    const auto bytes = codec::test::readFile(report);
    for (const QByteArray& line :
         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).split('\n')) {
        // A newline at the end of the report leaves an empty last piece here. It parses to an
        // empty object, whose status is the empty string, and so is passed over by the same test
        // that drops failed targets.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object["status"].toString() != "written")
            continue;
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far more than the
        // sample count of any song here.
        written[fs::path(object["target"].toString().toStdString()).filename().string()] = {
            static_cast<std::int64_t>(object["samples"].toDouble()), object["rate"].toInt(),
            object["codec"].toString().toStdString()};
    }
    return written;
}

// One run writes all the targets, and each is then checked three ways: what the report says, what
// the probe finds in the file, and what two decoders get out of it.
TEST(CodecTargets, EachExtensionGetsItsCodecAtTheFormatsRateNormalisedAndJoinedWithChapters)
{
    const auto dir = velmora::test::scratchDir();
    const std::string scale = realMidi("jazzsoft__test-c-major-scale.mid");
    const std::string other = realMidi("fluidsynth__1424.mid");
    std::string list;
    for (const char* name : {"a.mp3", "b.flac", "c.wav", "d.opus", "e.ogg"})
        list += scale + " -> " + name + "\n";
    // Two consecutive lines naming the same target make one joined target, so these four lines add
    // two files to the five above.
    for (const char* name : {"joined.flac", "joined.opus"})
        list += scale + " -> " + name + "\n" + other + " -> " + name + "\n";
    // No codec takes this extension. It stands last in the list and must cost the run its zero
    // status without costing the others their files.
    list += scale + " -> f.xyz\n";
    writeText(dir / "list.txt", list);
    // Format 1: 56 kbps, 24 kHz, stereo.
    const auto run = runConvert({"--list", QString::fromStdString((dir / "list.txt").string()), "--report",
                                 QString::fromStdString((dir / "report.jsonl").string())});
    // Status 1 means that some target failed while the run itself went ahead; a bad argument,
    // which stops the run before any target, gives 2.
    EXPECT_EQ(run.exitCode, 1) << "one target had no codec";
    EXPECT_NE(run.err.find("f.xyz: unknown extension .xyz"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "f.xyz"));

    const auto written = writtenTargets(dir / "report.jsonl");
    // The report and ffmpeg name some codecs differently: c.wav is "wav" in the one and
    // "pcm_s16le" in the other, hence two columns. The rate is format 1's 24000 everywhere but for
    // Opus, which is written at 48000.
    const struct {
        const char* name;
        WaveFormat::Encoding encoding;
        const char* codec;  // ffmpeg's name and the report's
        const char* reported;
        int rate;
    } expected[] = {
        {"a.mp3", WaveFormat::Encoding::Mp3, "mp3", "mp3", 24000},
        {"b.flac", WaveFormat::Encoding::Flac, "flac", "flac", 24000},
        {"c.wav", WaveFormat::Encoding::Pcm, "pcm_s16le", "wav", 24000},
        {"d.opus", WaveFormat::Encoding::Opus, "opus", "opus", 48000},
        {"e.ogg", WaveFormat::Encoding::Vorbis, "vorbis", "vorbis", 24000},
        {"joined.flac", WaveFormat::Encoding::Flac, "flac", "flac", 24000},
        {"joined.opus", WaveFormat::Encoding::Opus, "opus", "opus", 48000},
    };
    // Seven written targets and no more, so f.xyz must not be reported as written. This stops the
    // test before the loop looks names up with at(), which throws on one that is absent.
    ASSERT_EQ(written.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const fs::path target = dir / e.name;
        const Written& said = written.at(e.name);
        EXPECT_EQ(said.codec, e.reported);
        EXPECT_EQ(said.rate, e.rate);
        const codec::test::Probe probed = codec::test::probe(target);
        EXPECT_EQ(probed.codec, e.codec);
        EXPECT_EQ(probed.sampleRate, e.rate);
        EXPECT_EQ(probed.channels, 2);
        // Two separate decoders must both arrive at the reported length. Delay or padding that an
        // encoder adds and the file does not declare would show up here as extra frames.
        const codec::test::Decoded decoded = codec::test::decodeFile(target, e.encoding);
        EXPECT_EQ(decoded.frames(), said.samples) << "the report gives the exact length";
        EXPECT_EQ(codec::test::ffmpegDecodedFrames(target, 2), said.samples);
        codec::test::ReferenceLoudness meter(static_cast<int>(decoded.rate), decoded.channels, true);
        meter.add(decoded.samples.data(), static_cast<std::size_t>(decoded.frames()));
        // Any integrated loudness from -16.5 to -15.5 LUFS passes, whereas the true peak limit has
        // no tolerance above -1.0 dBTP.
        EXPECT_NEAR(meter.integratedLufs(), -16.0, 0.5);
        EXPECT_LE(meter.truePeakDbtp(), -1.0);
        // Both joined targets hold two songs and so two chapters; a target of a single song must
        // have none at all.
        EXPECT_EQ(probed.chapters.size(), std::string(e.name).starts_with("joined") ? 2u : 0u);
    }
}

// The same three options are given to five codecs at once, and each takes what it can: FLAC, WAV
// and Vorbis the full rate, Opus its own, and MP3 nothing, so that its target fails.
TEST(CodecTargets, RateChannelsAndBitsFromTheCommandLineApplyToEveryCodecThatHasThem)
{
    const auto dir = velmora::test::scratchDir();
    const std::string scale = realMidi("jazzsoft__test-c-major-scale.mid");
    std::string list;
    for (const char* name : {"a.flac", "b.wav", "c.opus", "d.ogg", "e.mp3"})
        list += scale + " -> " + name + "\n";
    writeText(dir / "list.txt", list);
    const auto run = runConvert({"--list", QString::fromStdString((dir / "list.txt").string()), "--rate", "96000",
                                 "--channels", "1", "--bits", "24", "--loudness", "off"});
    // MP3 has no 96 kHz: that target fails, naming itself and why.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("e.mp3: MP3 has no 96000 Hz"), std::string::npos) << run.err;
    const struct {
        const char* name;
        const char* codec;
        int rate;
        const char* sampleFormat;  // ffprobe's, for the lossless ones
    } expected[] = {
        {"a.flac", "flac", 96000, "s32"},
        {"b.wav", "pcm_s24le", 96000, "s32"},
        {"c.opus", "opus", 48000, nullptr},  // Opus runs at 48 kHz
        {"d.ogg", "vorbis", 96000, nullptr},
    };
    // Only the four targets that can be written are in the table; e.mp3 was dealt with above.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const codec::test::Probe probed = codec::test::probe(dir / e.name);
        EXPECT_EQ(probed.codec, e.codec);
        EXPECT_EQ(probed.sampleRate, e.rate);
        EXPECT_EQ(probed.channels, 1);
        // The scale's events end at 4.0 s, so a whole recording is longer than that at any rate:
        // over 384000 frames at 96000 Hz, and over 192000 for Opus at 48000 Hz.
        EXPECT_GT(codec::test::ffmpegDecodedFrames(dir / e.name, 1), 4 * e.rate);
    }
    // The synthesizer renders at most 96 kHz; 192 kHz is resampled from it.
    const auto high = runConvert({"-o", QString::fromStdString((dir / "high.flac").string()),
                                  QString::fromStdString(scale), "--rate", "192000", "--loudness", "off"});
    ASSERT_EQ(high.exitCode, 0) << high.err;
    EXPECT_EQ(codec::test::probe(dir / "high.flac").sampleRate, 192000);
    EXPECT_TRUE(codec::test::flacTestPasses(dir / "high.flac"));
}

// The rates under 16 kHz are MPEG-2.5, which has 8 to 64 kbps: the formats
// of 56 and 32 kbps are written at them, normalised, to their exact length
// (tag and Info frame read by both decoders); a format whose bit rate the
// rate does not have fails, naming the formats that would do.
TEST(CodecTargets, Mp3AtTheLowestRatesIsWrittenInEveryFormatWhoseBitRateTheyHave)
{
    const auto dir = velmora::test::scratchDir();
    const std::string scale = realMidi(kScale);
    // No channel count is asked for, so it comes from the format: stereo for 1, 2 and 3, mono for
    // 4.
    const struct {
        const char* name;
        const char* format;
        const char* rate;
        int channels;
    } cases[] = {
        {"f1-11025.mp3", "1", "11025", 2},
        {"f2-8000.mp3", "2", "8000", 2},
        {"f3-12000.mp3", "3", "12000", 2},
        {"f4-8000.mp3", "4", "8000", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        const auto run = runConvert({"-f", c.format, "--rate", c.rate, "-o", QString::fromStdString(target.string()),
                                     QString::fromStdString(scale), "--report",
                                     QString::fromStdString((dir / "report.jsonl").string())});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Every pass names the same report path, and looking up by target name finds this pass's
        // entry whatever else the report holds. The entry is copied because the map is a temporary
        // that is gone after this statement.
        const Written said = writtenTargets(dir / "report.jsonl").at(c.name);
        const codec::test::Probe probed = codec::test::probe(target);
        EXPECT_EQ(probed.codec, "mp3");
        EXPECT_EQ(probed.sampleRate, std::stoi(c.rate));
        EXPECT_EQ(probed.channels, c.channels);
        const codec::test::Decoded decoded = codec::test::decodeFile(target, WaveFormat::Encoding::Mp3);
        EXPECT_EQ(decoded.rate, std::stoi(c.rate));
        EXPECT_EQ(decoded.frames(), said.samples) << "the report gives the exact length";
        EXPECT_EQ(codec::test::ffmpegDecodedFrames(target, c.channels), said.samples);
        // Longer than the 4.0 s of events, at the rate in hand: more than 44100 frames at 11025
        // Hz, 32000 at 8000 Hz.
        EXPECT_GT(said.samples, 4 * std::stoi(c.rate));
        codec::test::ReferenceLoudness meter(static_cast<int>(decoded.rate), decoded.channels, true);
        meter.add(decoded.samples.data(), static_cast<std::size_t>(decoded.frames()));
        EXPECT_NEAR(meter.integratedLufs(), -16.0, 0.5);
    }

    // Format 5 asks for 128 kbps, above the 64 kbps that MPEG-2.5 stops at. The arguments are well
    // formed, so this is a failed target with status 1, not a bad argument with status 2.
    const auto refused = runConvert({"-f", "5", "--rate", "11025", "-o",
                                     QString::fromStdString((dir / "f5.mp3").string()), QString::fromStdString(scale)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("f5.mp3: MP3 at 11025 Hz has no 128 kbps (8 to 64 kbps at that rate: formats 1, 2, 3 "
                               "and 4)"),
              std::string::npos)
        << refused.err;
    // A refused target must leave no file under its name, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "f5.mp3"));
}

}
}
