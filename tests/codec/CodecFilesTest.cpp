// FLAC, WAV, Ogg Opus and Ogg Vorbis files end to end: tones recorded and
// saved, then decoded by ffmpeg and by each codec's own reference decoder
// to exactly the recorded length, at the format's rate and channels; tags
// and chapters as TagLib and ffprobe read them.
#include "codec/PcmEncoder.h"
#include "codec/Recording.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/TagCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmora::codec::test {

void PrintTo(const ChapterRead& c, std::ostream* out);

namespace {

using Encoding = WaveFormat::Encoding;

WaveFormat flac(int bits, int rate, int channels)
{
    return {Encoding::Flac, rate, channels, 0, bits};
}
WaveFormat wav(int bits, int rate, int channels)
{
    return {Encoding::Pcm, rate, channels, 0, bits};
}
WaveFormat opus(int kbps, int channels)
{
    return {Encoding::Opus, 48000, channels, kbps, 0};
}
WaveFormat vorbis(int kbps, int rate, int channels)
{
    return {Encoding::Vorbis, rate, channels, kbps, 0};
}

std::string extension(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Flac:
        return ".flac";
    case Encoding::Pcm:
        return ".wav";
    case Encoding::Opus:
        return ".opus";
    case Encoding::Vorbis:
        return ".ogg";
    case Encoding::Mp3:
        return ".mp3";
    }
    return {};
}

std::string ffmpegCodec(const WaveFormat& format)
{
    switch (format.encoding) {
    case Encoding::Flac:
        return "flac";
    case Encoding::Pcm:
        return format.bitsPerSample == 32 ? "pcm_f32le" : format.bitsPerSample == 24 ? "pcm_s24le" : "pcm_s16le";
    case Encoding::Opus:
        return "opus";
    case Encoding::Vorbis:
        return "vorbis";
    case Encoding::Mp3:
        return "mp3";
    }
    return {};
}

// What the codec's own decoder makes of the file (ours reads WAV files),
// checking a WAV file's sample size.
Decoded decodeAsItsMakersDo(const std::filesystem::path& file, const WaveFormat& format)
{
    if (format.encoding == Encoding::Pcm) {
        int bits = 0;
        Decoded audio = readPcmWave(file, bits);
        EXPECT_EQ(bits, format.bitsPerSample);
        return audio;
    }
    return decodeFile(file, format.encoding);
}

std::string formatName(const ::testing::TestParamInfo<WaveFormat>& info)
{
    const WaveFormat& f = info.param;
    const std::string codec = extension(f.encoding).substr(1);
    const std::string size =
        f.bitsPerSample ? std::to_string(f.bitsPerSample) + "bit" : std::to_string(f.bitrateKbps) + "k";
    return codec + "_" + size + "_" + std::to_string(f.sampleRate) + (f.channels == 1 ? "_mono" : "_stereo");
}

// Five seconds and one frame: more than the ring holds, and a rounding case
// at every rate.
constexpr std::int64_t kInputFrames = 5 * kInputRate + 1;

class CodecFiles : public ::testing::TestWithParam<WaveFormat> { };

TEST_P(CodecFiles, DecodeToExactlyTheRecordedSamplesWithFfmpegAndTheReferenceDecoder)
{
    const WaveFormat format = GetParam();
    const auto dir = velmora::test::scratchDir();
    Recording recording(format, kInputRate, dir);
    feedTones(recording, kInputFrames);
    const auto target = dir / ("tones" + extension(format.encoding));
    recording.save(target);
    ASSERT_FALSE(recording.failed()) << recording.failureMessage();
    const std::int64_t expected = expectedFrames(kInputFrames, format.sampleRate);

    const Probe probed = probe(target);
    EXPECT_EQ(probed.codec, ffmpegCodec(format));
    EXPECT_EQ(probed.sampleRate, format.sampleRate);
    EXPECT_EQ(probed.channels, format.channels);
    EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), expected);

    const Decoded audio = decodeAsItsMakersDo(target, format);
    EXPECT_EQ(audio.rate, format.sampleRate);
    EXPECT_EQ(audio.channels, format.channels);
    EXPECT_EQ(audio.frames(), expected);
    // The lossy codecs at their smallest rates keep the tones' level to
    // within a few per cent.
    expectTones(audio, format.channels, format.bitrateKbps ? 0.06 : 0.02);

    if (format.encoding == Encoding::Flac)
        EXPECT_TRUE(flacTestPasses(target)) << "frame checksums or the MD5 in STREAMINFO do not match";
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecFiles,
                         ::testing::Values(flac(16, 44100, 2), flac(24, 48000, 1), wav(24, 48000, 2), wav(16, 16000, 1),
                                           wav(32, 44100, 2), opus(64, 2), opus(24, 1), vorbis(128, 44100, 2),
                                           vorbis(56, 24000, 2), vorbis(32, 16000, 1)),
                         formatName);

// At the card's own rate nothing is resampled: FLAC and WAV give back
// every sample as it was recorded, rounded to their sample size (a float
// WAV's, as it was).
TEST(CodecFiles, LosslessFilesHoldTheRecordedSamplesExactly)
{
    const auto dir = velmora::test::scratchDir();
    for (const WaveFormat& format : {flac(24, 48000, 2), flac(16, 48000, 1), wav(24, 48000, 1), wav(32, 48000, 2)}) {
        SCOPED_TRACE(describe(format));
        Recording recording(format, kInputRate, dir);
        constexpr std::int64_t kFrames = kInputRate / 2 + 7;
        feedTones(recording, kFrames);
        const auto target = dir / ("exact" + extension(format.encoding));
        recording.save(target);
        const Decoded audio = decodeAsItsMakersDo(target, format);
        ASSERT_EQ(audio.frames(), kFrames);
        const float fullScale = format.bitsPerSample == 24 ? 8388608.0f : 32768.0f;
        int wrong = 0;
        for (std::int64_t f = 0; f < kFrames; ++f) {
            const double t = static_cast<double>(f) / kInputRate;
            const auto left = static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * kLeftHz * t));
            const auto right = static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * kRightHz * t));
            const float channels[2] = {format.channels == 1 ? 0.5f * (left + right) : left, right};
            for (int c = 0; c < format.channels; ++c) {
                const float sample = audio.samples[static_cast<std::size_t>(f * format.channels + c)];
                if (format.bitsPerSample == 32)
                    wrong += sample != channels[c];
                else
                    wrong += std::lrint(sample * fullScale) != pcmSample(channels[c], format.bitsPerSample);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A block of samples converts to the integers each sample alone gives: at
// and past full scale, halfway between two steps (rounded to even), signed
// zero, denormals, infinities and NaN, in every position of a group of four
// and in a tail shorter than one.
TEST(CodecFiles, BlockConversionMatchesEachSampleAlone)
{
    const float step16 = 1.0f / 32767, step24 = 1.0f / 8388607;
    std::vector<float> values = {0.0f, -0.0f, 0.25f, -0.3333f, 0.99999f, -0.99999f, 1.0f, -1.0f, 1.5f, -7.0f};
    values.insert(values.end(), {INFINITY, -INFINITY, NAN, -NAN, 1e-40f, -1e-40f});
    // Close to halfway between two steps.
    values.insert(values.end(), {0.5f * step16, 1.5f * step16, -2.5f * step16, 32766.5f * step16});
    values.insert(values.end(), {0.5f * step24, -1.5f * step24});
    for (const int bits : {16, 24}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            SCOPED_TRACE(testing::Message() << bits << " bits, shifted by " << shift);
            std::vector<float> in(shift, 0.125f);
            in.insert(in.end(), values.begin(), values.end());
            std::vector<std::int32_t> out(in.size(), 12345);
            pcmSamples(in.data(), in.size(), bits, out.data());
            for (std::size_t i = 0; i < in.size(); ++i)
                EXPECT_EQ(out[i], pcmSample(in[i], bits)) << "sample " << in[i] << " at " << i;
        }
    }
}

// A short stream may be one page of audio, both the first page and the
// last: a reader must not take its end trimming for a later start, nor miss
// a packet's worth at either end.
TEST(CodecFiles, ShortRecordingsDecodeToTheirExactLength)
{
    const auto dir = velmora::test::scratchDir();
    for (const WaveFormat& format : {opus(64, 2), vorbis(128, 48000, 2), flac(16, 48000, 2)}) {
        for (const std::int64_t frames : {1, 100, 959, 961, 2048, 20000}) {
            SCOPED_TRACE(describe(format) + ", " + std::to_string(frames) + " frames");
            Recording recording(format, kInputRate, dir);
            feedTones(recording, frames);
            const auto target = dir / ("short" + extension(format.encoding));
            recording.save(target);
            EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), frames);
            EXPECT_EQ(decodeAsItsMakersDo(target, format).frames(), frames);
        }
    }
}

class JoinedTargets : public ::testing::TestWithParam<WaveFormat> { };

TEST_P(JoinedTargets, NameTheTargetAndMarkEachSongAsAChapter)
{
    const WaveFormat format = GetParam();
    const auto dir = velmora::test::scratchDir();
    Recording recording(format, kInputRate, dir);
    recordThreeSongs(recording);
    const auto target = dir / ("joined" + extension(format.encoding));
    recording.save(target);
    const std::int64_t expected = expectedFrames(180001, format.sampleRate);
    EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), expected);
    EXPECT_EQ(decodeAsItsMakersDo(target, format).frames(), expected);

    const Probe probed = probe(target);
    EXPECT_EQ(probed.title, "joined");
    EXPECT_EQ(probed.copyright, "(C) 1722 A; (C) 2001 B");
    ASSERT_EQ(probed.chapters.size(), kThreeSongChapters.size());
    for (std::size_t i = 0; i < kThreeSongChapters.size(); ++i) {
        EXPECT_EQ(probed.chapters[i].title, kThreeSongChapters[i].title);
        EXPECT_EQ(probed.chapters[i].startMs, kThreeSongChapters[i].startMs);
    }
    // A chapter ends where the next one starts; ffprobe ends the last one
    // at the duration it reports, which for Opus counts the pre-skip.
    EXPECT_EQ(probed.chapters[0].endMs, 1500);
    EXPECT_EQ(probed.chapters[1].endMs, 1750);

    if (format.encoding == Encoding::Pcm) {
        const TagRead tag = readTag(target);
        EXPECT_EQ(tag.infoTitle, "joined");
        EXPECT_EQ(tag.infoCopyright, "(C) 1722 A; (C) 2001 B");
        EXPECT_EQ(tag.version, 4);
        EXPECT_EQ(tag.title, "joined");
        EXPECT_EQ(tag.lengthMs, "3750");
        EXPECT_EQ(tag.chapters, kThreeSongChapters);
        return;
    }
    const XiphRead comment = readXiphComment(target);
    const char* vendor = format.encoding == Encoding::Flac ? "libFLAC"
        : format.encoding == Encoding::Opus                ? "libopus"
                                                           : "libVorbis";
    EXPECT_NE(comment.vendor.find(vendor), std::string::npos) << comment.vendor;
    const std::map<std::string, std::string> fields{
        {"TITLE", "joined"},
        {"COPYRIGHT", "(C) 1722 A; (C) 2001 B"},
        {"CHAPTER001", "00:00:00.000"},
        {"CHAPTER001NAME", "Pr\xC3\xA9lude"},
        {"CHAPTER002", "00:00:01.500"},
        {"CHAPTER002NAME", "Fugue \xE2\x93\x89"},
        {"CHAPTER003", "00:00:01.750"},
        {"CHAPTER003NAME", "Coda"},
    };
    EXPECT_EQ(comment.fields, fields);
}

INSTANTIATE_TEST_SUITE_P(Containers, JoinedTargets,
                         ::testing::Values(flac(16, 44100, 2), opus(96, 2), vorbis(56, 24000, 2), wav(16, 22050, 1)),
                         formatName);

TEST(CodecFiles, AnEmptyRecordingDecodesToNoSamples)
{
    const auto dir = velmora::test::scratchDir();
    for (const WaveFormat& format : {flac(16, 44100, 2), opus(64, 2), vorbis(128, 44100, 2), wav(16, 44100, 2)}) {
        SCOPED_TRACE(describe(format));
        Recording recording(format, kInputRate, dir);
        const auto target = dir / ("empty" + extension(format.encoding));
        recording.save(target);
        EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), 0);
        // FLAC counts no samples as "unknown": its decoder then writes a WAV
        // header of unknown size, but finds nothing wrong.
        if (format.encoding == Encoding::Flac)
            EXPECT_TRUE(flacTestPasses(target));
        else
            EXPECT_EQ(decodeAsItsMakersDo(target, format).frames(), 0);
    }
}

// An Ogg file's comment header has one page of its own (the audio pages are
// numbered from the start): chapters that do not fit are left out. FLAC
// keeps as many as the three-digit numbering counts.
TEST(CodecFiles, ChaptersStopWhereTheTagHasNoRoom)
{
    const auto dir = velmora::test::scratchDir();
    for (const WaveFormat& format : {opus(64, 2), vorbis(128, 44100, 2), flac(16, 44100, 2)}) {
        SCOPED_TRACE(describe(format));
        Recording recording(format, kInputRate, dir);
        for (int i = 0; i < 1200; ++i)
            recording.startSongAt(i * 40, "A song with a title of some length, number " + std::to_string(i + 1), "");
        feedTones(recording, kInputRate);
        const auto target = dir / ("many" + extension(format.encoding));
        recording.save(target);
        EXPECT_EQ(decodeAsItsMakersDo(target, format).frames(), expectedFrames(kInputRate, format.sampleRate));
        EXPECT_EQ(ffmpegDecodedFrames(target, format.channels), expectedFrames(kInputRate, format.sampleRate));

        const Probe probed = probe(target);
        if (format.encoding == Encoding::Flac)
            EXPECT_EQ(probed.chapters.size(), 999u);
        else
            EXPECT_GT(probed.chapters.size(), 500u);
        ASSERT_LT(probed.chapters.size(), 1000u);
        for (std::size_t i = 0; i < probed.chapters.size(); ++i) {
            ASSERT_EQ(probed.chapters[i].title, "A song with a title of some length, number " + std::to_string(i + 1));
            ASSERT_EQ(probed.chapters[i].startMs, std::llround(static_cast<double>(i) * 40 * 1000 / kInputRate));
        }
        EXPECT_EQ(probed.title, "many");
    }
}

TEST(CodecFiles, AWavRecordingGoesOnAfterASaveAndTheOthersStopWithTheReason)
{
    const auto dir = velmora::test::scratchDir();
    {
        Recording recording(wav(16, 48000, 2), kInputRate, dir);
        feedTones(recording, kInputRate);
        recording.save(dir / "first.wav");
        feedTones(recording, kInputRate, kInputRate);
        recording.save(dir / "both.wav");
        int bits = 0;
        const Decoded first = readPcmWave(dir / "first.wav", bits);
        const Decoded both = readPcmWave(dir / "both.wav", bits);
        ASSERT_EQ(both.frames(), 2 * kInputRate);
        EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), both.samples.begin()));
    }
    for (const WaveFormat& format : {flac(16, 44100, 2), opus(64, 2), vorbis(128, 44100, 2)}) {
        SCOPED_TRACE(describe(format));
        Recording recording(format, kInputRate, dir);
        std::string reported;
        recording.setOnFailure([&](std::string message) { reported = std::move(message); });
        feedTones(recording, kInputRate);
        const auto target = dir / ("once" + extension(format.encoding));
        recording.save(target);
        const auto saved = readFile(target);
        feedTones(recording, kInputRate, kInputRate);
        recording.save(target);
        EXPECT_TRUE(recording.failed());
        EXPECT_NE(reported.find("cannot go on after it has been saved"), std::string::npos) << reported;
        EXPECT_EQ(recording.framesWritten(), kInputRate);
        EXPECT_EQ(readFile(target), saved) << "the second save writes what the first one did";
    }
}

}
}
