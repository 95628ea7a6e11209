// An MP3 encoded in two halves at once must be the stream one encoder makes,
// to the sample: the same frames, the same length decoded, and no seam a
// listener could find.

#include "AudioCheck.h"
#include "tests/support/TestPaths.h"

#include "codec/Crc16.h"
#include "codec/Mp3Encoder.h"
#include "codec/Mp3Splice.h"
#include "codec/MpegAudio.h"
#include "codec/OutputFormats.h"
#include "codec/SplitMp3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora::codec {
namespace {

// Something like music for the encoder: a chord that changes every half
// second, struck and decaying, and a noise hit (a drum, for short blocks)
// on every beat.
std::vector<float> music(const WaveFormat& format, std::uint64_t frames)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double rate = format.sampleRate;
    const std::size_t channels = static_cast<std::size_t>(format.channels);
    std::vector<float> out(frames * channels);
    const double roots[] = {220.0, 246.9, 196.0, 261.6};
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int bar = static_cast<int>(t * 2);
        const double sinceChord = t - bar * 0.5;
        const double sinceBeat = std::fmod(t, 0.25);
        const double root = roots[bar % 4];
        double chord = 0;
        for (double ratio : {1.0, 1.25, 1.5, 2.0})
            chord += std::sin(2 * M_PI * root * ratio * t);
        const float hit = static_cast<float>(std::exp(-sinceBeat * 40) * 0.4) * noise(random);
        const auto tone = static_cast<float>(0.12 * chord * std::exp(-sinceChord * 3));
        for (std::size_t c = 0; c < channels; ++c)
            out[i * channels + c] = tone * (c ? 0.8f : 1.0f) + hit;
    }
    return out;
}

SplitMp3 encodeInOne(const WaveFormat& format, const std::vector<float>& signal)
{
    Mp3Encoder encoder(format);
    SplitMp3 mp3{format, {}, {}};
    const std::size_t frames = signal.size() / static_cast<std::size_t>(format.channels);
    encoder.encode(signal.data(), frames, mp3.stream);
    encoder.finish(mp3.stream);
    Crc16 crc;
    crc.update(mp3.stream.data(), mp3.stream.size());
    mp3.summary = {encoder.frameCount(), mp3.stream.size(), encoder.encoderDelay(), encoder.encoderPadding(),
                   crc.value(),          format.sampleRate, encoder.settings()};
    return mp3;
}

// Root mean square of a - b over frame `index` (`size` samples per channel).
double rmsOfDifference(const test::Decoded& a, const test::Decoded& b, std::int64_t index, int size)
{
    double sum = 0;
    const auto first = static_cast<std::size_t>(index * size * a.channels);
    const auto count = static_cast<std::size_t>(size * a.channels);
    for (std::size_t i = first; i < first + count && i < a.samples.size(); ++i)
        sum += (a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
    return std::sqrt(sum / static_cast<double>(count));
}

void expectDecodesLikeOneEncodingWithNoSeamToHear(const WaveFormat& format)
{
    const auto version = *mpeg::versionForRate(format.sampleRate);
    const int perFrame = mpeg::samplesPerFrame(version);
    // An odd length, so the last frame is padded.
    const std::uint64_t frames = static_cast<std::uint64_t>(format.sampleRate) * 40 + 333;
    const std::vector<float> signal = music(format, frames);
    const auto channels = static_cast<std::size_t>(format.channels);
    const FrameReader read = [&](std::uint64_t first, std::size_t count, float* out) {
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(first * channels), count * channels, out);
    };

    const auto split = encodeMp3InTwo(format, format.sampleRate, frames, read);
    ASSERT_TRUE(split) << "no seam found";
    const SplitMp3 whole = encodeInOne(format, signal);
    EXPECT_EQ(split->summary.audioFrames, whole.summary.audioFrames);
    EXPECT_EQ(split->summary.encoderDelay, whole.summary.encoderDelay);
    EXPECT_EQ(split->summary.encoderPadding, whole.summary.encoderPadding);
    const auto layouts = mp3FrameLayouts(split->stream);
    ASSERT_TRUE(layouts);
    EXPECT_EQ(static_cast<std::int64_t>(layouts->size()), split->summary.audioFrames);

    const auto dir = velmora::test::scratchDir();
    split->save(dir / "split.mp3", {});
    whole.save(dir / "whole.mp3", {});
    const test::Decoded a = test::decodeMp3(dir / "split.mp3");
    const test::Decoded b = test::decodeMp3(dir / "whole.mp3");
    ASSERT_EQ(a.frames(), static_cast<std::int64_t>(frames));
    ASSERT_EQ(b.frames(), static_cast<std::int64_t>(frames));
    test::Decoded original{format.sampleRate, format.channels, signal};

    // Before the seam the two are the same encoding. From it on they are
    // two encodings of the same music, until the second encoder's state
    // comes back to the first's. Near the seam the split's coding error,
    // and its difference from one encoding, must stay within the coding
    // error one encoder makes elsewhere in the song.
    const std::int64_t count = static_cast<std::int64_t>(frames) / perFrame;
    const std::int64_t middle = count / 2;
    const std::int64_t nearSeam = 20;  // the seam and the settling around it
    double errorElsewhere = 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (std::abs(i - middle) > nearSeam)
            errorElsewhere = std::max(errorElsewhere, rmsOfDifference(b, original, i, perFrame));
    for (std::int64_t i = 0; i < count; ++i) {
        const double difference = rmsOfDifference(a, b, i, perFrame);
        if (i < middle - nearSeam) {
            EXPECT_LT(difference, 1e-6) << "frame " << i << ", before the seam";
        } else if (i <= middle + nearSeam) {
            EXPECT_LE(rmsOfDifference(a, original, i, perFrame), errorElsewhere) << "frame " << i;
            EXPECT_LE(difference, errorElsewhere) << "frame " << i;
        }
    }
}

class SplitMp3Formats : public testing::TestWithParam<int> { };

TEST_P(SplitMp3Formats, DecodesLikeOneEncodingWithNoSeamToHear)
{
    expectDecodesLikeOneEncodingWithNoSeamToHear(kOutputFormats[static_cast<std::size_t>(GetParam() - 1)].waveFormat());
}

// Format 1 (MPEG-2, stereo), 4 (mono) and 5 (MPEG-1 at 44.1 kHz, whose
// frames are padded in turn).
INSTANTIATE_TEST_SUITE_P(Formats, SplitMp3Formats, testing::Values(1, 4, 5));

// MPEG-2.5, as the formats' bit rates at a rate under 16 kHz make it. (At
// 8000 Hz this music's beat keeps LAME in short blocks near every frame, so
// no seam is found and the file is encoded in one piece.)
class SplitMpeg25 : public testing::TestWithParam<WaveFormat> { };

TEST_P(SplitMpeg25, DecodesLikeOneEncodingWithNoSeamToHear)
{
    expectDecodesLikeOneEncodingWithNoSeamToHear(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, SplitMpeg25,
                         testing::Values(WaveFormat{WaveFormat::Encoding::Mp3, 12000, 2, 56, 0},
                                         WaveFormat{WaveFormat::Encoding::Mp3, 12000, 1, 32, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.sampleRate) + "_" + std::to_string(info.param.channels);
                         });

TEST(SplitMp3, AShortSignalIsLeftToOneEncoder)
{
    const WaveFormat format = kOutputFormats[0].waveFormat();
    const std::vector<float> signal = music(format, 24000 * 5);
    const auto split =
        encodeMp3InTwo(format, format.sampleRate, 24000 * 5, [&](std::uint64_t first, std::size_t count, float* out) {
            std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(first * 2), count * 2, out);
        });
    EXPECT_FALSE(split);
}

}
}
