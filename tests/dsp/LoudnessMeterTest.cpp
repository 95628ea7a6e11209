#include "dsp/LoudnessMeter.h"
#include "tests/codec/ReferenceLoudness.h"
#include "tests/dsp/TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace velmora::convert::test {
namespace {

// The filter's sums run in another order than libebur128's, so the figures
// may part in the last bits, never by anything a listener or a gate sees.
TEST(LoudnessMeter, GivesLibebur128sFigure)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    std::vector<float> noise(12 * 48000 * 2);
    for (auto& value : noise)
        value = normal(random);
    const auto stereoNoise = [&](float amplitude) {
        return [&, amplitude](std::size_t n, int c) { return amplitude * noise[2 * n + static_cast<std::size_t>(c)]; };
    };
    const Signal signals[] = {
        {"stereo noise", 24000, 2, 10, stereoNoise(1.0f)},
        {"mono tone", 22050, 1, 6,
         [](std::size_t n, int) {
             return static_cast<float>(0.5 * std::sin(2 * M_PI * 997.0 * static_cast<double>(n) / 22050));
         }},
        // 100 ms is 1102.5 frames here: the block length is rounded up.
        {"odd rate", 11025, 2, 8, stereoNoise(0.5f)},
        {"high rate", 48000, 2, 4, stereoNoise(0.3f)},
        // Loud, then 30 dB quieter: the relative gate drops the quiet part.
        {"relative gate", 24000, 2, 12,
         [&](std::size_t n, int c) {
             return (n < 4 * 24000 ? 1.0f : 0.03f) * noise[2 * n + static_cast<std::size_t>(c)];
         }},
        // Rumble under the high-pass, hiss over the shelf: the K-weighting counts.
        {"low and high", 24000, 2, 5,
         [](std::size_t n, int c) {
             const double t = static_cast<double>(n) / 24000;
             return static_cast<float>(0.6 * std::sin(2 * M_PI * 20 * t)
                                       + (c ? 0.2 : 0.1) * std::sin(2 * M_PI * 9000 * t));
         }},
        // A note that decays into silence: the filter's states go denormal.
        {"decay into silence", 24000, 1, 6,
         [](std::size_t n, int) {
             const double t = static_cast<double>(n) / 24000;
             return static_cast<float>(std::exp(-40 * t) * std::sin(2 * M_PI * 440 * t));
         }},
        // The same in both channels, then a second note after the silence.
        {"stereo decay, silence, note", 24000, 2, 12,
         [](std::size_t n, int c) {
             const double t = static_cast<double>(n) / 24000;
             const double since = t < 9 ? t : t - 9;
             return static_cast<float>(std::exp(-40 * since) * std::sin(2 * M_PI * (c ? 660 : 440) * t));
         }},
    };
    const std::size_t cuts[] = {1, 100, 2399, 2400, 2401, 4096};
    for (const auto& signal : signals) {
        const auto samples = render(signal);
        const auto channels = static_cast<std::size_t>(signal.channels);
        const auto frames = samples.size() / channels;
        codec::test::ReferenceLoudness reference(signal.rate, signal.channels, false);
        reference.add(samples.data(), frames);
        const double expected = reference.integratedLufs();
        ASSERT_TRUE(std::isfinite(expected)) << signal.name;

        dsp::LoudnessMeter whole(signal.rate, signal.channels);
        whole.add(samples.data(), frames);
        EXPECT_NEAR(whole.integratedLufs(), expected, 1e-6) << signal.name;

        dsp::LoudnessMeter pieces(signal.rate, signal.channels);
        for (std::size_t done = 0, i = 0; done < frames; ++i) {
            const std::size_t count = std::min(cuts[i % std::size(cuts)], frames - done);
            pieces.add(samples.data() + done * channels, count);
            done += count;
        }
        EXPECT_NEAR(pieces.integratedLufs(), expected, 1e-6) << signal.name << " in pieces";
    }
}

TEST(LoudnessMeter, HasNoFigureForWhatCannotBeGated)
{
    const struct {
        const char* name;
        float amplitude;
        double seconds;
    } cases[] = {
        {"silence", 0.0f, 3},
        {"under -70 LUFS", 1e-4f, 3},
        // Shorter than the first 400 ms block.
        {"too short", 0.5f, 0.39},
    };
    for (const auto& c : cases) {
        std::vector<float> samples(static_cast<std::size_t>(c.seconds * 24000) * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = c.amplitude * static_cast<float>(std::sin(0.1 * static_cast<double>(i / 2)));
        dsp::LoudnessMeter meter(24000, 2);
        meter.add(samples.data(), samples.size() / 2);
        EXPECT_EQ(meter.integratedLufs(), -std::numeric_limits<double>::infinity()) << c.name;
    }
    EXPECT_THROW(dsp::LoudnessMeter(24000, 3), std::invalid_argument);
}

}
}
