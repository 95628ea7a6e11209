#include "dsp/TruePeakMeter.h"
#include "tests/codec/AudioCheck.h"
#include "tests/dsp/TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace velmora::convert::test {
namespace {

// Stretches of frames are skipped only where they cannot raise the peak, so
// the figure must be libebur128's to the bit, however the stream is cut up.
TEST(TruePeakMeter, GivesLibebur128sFigureExactly)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> noise(20 * 48000 * 2);
    for (auto& value : noise)
        value = uniform(random);
    const auto tone = [](double cycles, double phase, double amplitude) {
        return [=](std::size_t n, int) {
            return static_cast<float>(amplitude * std::sin(2 * M_PI * cycles * static_cast<double>(n) + phase));
        };
    };
    const Signal signals[] = {
        {"noise", 24000, 2, 10,
         [&](std::size_t n, int c) { return 0.5f * noise[2 * n + static_cast<std::size_t>(c)]; }},
        // Samples at +-0.64, the wave between them at 0.9: only interpolation finds it.
        {"peak between samples", 24000, 2, 2, tone(0.25, M_PI / 4, 0.9)},
        // The loudest part first: the rest is skipped against it.
        {"loud start", 16000, 1, 5, [&](std::size_t n, int) { return (n < 4000 ? 0.9f : 0.05f) * noise[n]; }},
        // A quiet stream that peaks only in its last frames, some of which
        // no phase reaches yet.
        {"peak at the end", 24000, 2, 3,
         [&](std::size_t n, int c) {
             const bool last = n + 3 >= 3 * 24000;
             return last ? (c == 0 ? 0.95f : -0.8f) : 0.02f * noise[2 * n + static_cast<std::size_t>(c)];
         }},
        // Peaks growing through the stream: the bar keeps rising.
        {"crescendo", 24000, 2, 5,
         [&](std::size_t n, int c) {
             return static_cast<float>(n) / (5 * 24000) * noise[2 * n + static_cast<std::size_t>(c)];
         }},
        {"2x oversampling", 96000, 2, 2,
         [&](std::size_t n, int c) { return 0.7f * noise[2 * n + static_cast<std::size_t>(c)]; }},
        {"no oversampling", 192000, 1, 1, [&](std::size_t n, int) { return 0.7f * noise[n]; }},
        {"silence", 24000, 2, 1, [](std::size_t, int) { return 0.0f; }},
    };
    const std::size_t cuts[] = {1, 7, 12, 13, 31, 33, 4096};
    for (const auto& signal : signals) {
        const auto samples = render(signal);
        const auto channels = static_cast<std::size_t>(signal.channels);
        const auto frames = samples.size() / channels;
        const double expected = codec::test::truePeakDb(samples, signal.channels, signal.rate);

        dsp::TruePeakMeter whole(signal.rate, signal.channels);
        whole.add(samples.data(), frames);
        EXPECT_EQ(whole.truePeakDbtp(), expected) << signal.name;

        dsp::TruePeakMeter pieces(signal.rate, signal.channels);
        for (std::size_t done = 0, i = 0; done < frames; ++i) {
            const std::size_t count = std::min(cuts[i % std::size(cuts)], frames - done);
            pieces.add(samples.data() + done * channels, count);
            done += count;
        }
        EXPECT_EQ(pieces.truePeakDbtp(), expected) << signal.name << " in pieces";
    }
}

}
}
