// Ogg Vorbis and Ogg Opus files as the codecs' own stream checkers see them
// (ogginfo, opusinfo): no warning about their pages, their granule
// positions or their end trimming, while ffmpeg and the reference decoders
// still decode exactly the recorded length.
//
// A Vorbis stream of two audio packets (a few milliseconds) keeps its first
// packet, which decodes to nothing and so has the granule position 0, on a
// page of its own, which ogginfo does not like: on one page with the
// second, that page would be both the first and the last, and ffmpeg would
// decode such a stream several hundred samples too long. Every other
// length passes both.
#include "codec/Recording.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace velmora::codec::test {
namespace {

using Encoding = WaveFormat::Encoding;

// What the checker prints, standard error included, and whether it found
// fault: a warning, or an exit status other than 0.
struct CheckerReport {
    std::string text;
    bool complains = true;
};

CheckerReport check(const char* checker, const std::filesystem::path& file)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(checker, {QString::fromStdString(file.string())});
    EXPECT_TRUE(process.waitForFinished(60'000)) << checker;
    CheckerReport report{process.readAll().toStdString(), false};
    report.complains = process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    for (const char* word : {"WARNING", "ERROR", "buggy", "Negative", "hole", "Hole"})
        report.complains = report.complains || report.text.find(word) != std::string::npos;
    return report;
}

TEST(OggPages, TheStreamCheckersFindNothingWrongAndTheLengthIsExact)
{
    const auto dir = velmora::test::scratchDir();
    const WaveFormat formats[] = {
        {Encoding::Vorbis, 24000, 2, 56, 0},  {Encoding::Vorbis, 44100, 2, 128, 0}, {Encoding::Vorbis, 16000, 1, 32, 0},
        {Encoding::Vorbis, 48000, 2, 320, 0}, {Encoding::Opus, 48000, 2, 64, 0},    {Encoding::Opus, 48000, 1, 24, 0},
    };
    // Input frames at 48 kHz: a few blocks, a packet either side of an Opus
    // packet, seconds that fill many pages.
    const struct {
        std::int64_t frames;
        bool vorbisChecked;  // false: two Vorbis packets, see above
    } lengths[] = {{1, false},   {100, false}, {959, true},   {961, true},          {2048, true},
                   {3000, true}, {4801, true}, {20000, true}, {48000 * 5 + 1, true}};
    for (const auto [frames, vorbisChecked] : lengths) {
        for (const WaveFormat& format : formats) {
            SCOPED_TRACE(describe(format) + ", " + std::to_string(frames) + " frames");
            Recording recording(format, kInputRate, dir);
            feedTones(recording, frames);
            const bool opus = format.encoding == Encoding::Opus;
            const auto target = dir / (opus ? "tones.opus" : "tones.ogg");
            recording.save(target);
            ASSERT_FALSE(recording.failed()) << recording.failureMessage();
            const CheckerReport report = check(opus ? "opusinfo" : "ogginfo", target);
            if (opus || vorbisChecked)
                EXPECT_FALSE(report.complains) << report.text;
            const std::int64_t expected = expectedFrames(frames, format.sampleRate);
            EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), expected);
            EXPECT_EQ(decodeFile(target, format.encoding).frames(), expected);
        }
    }
}

}
}
