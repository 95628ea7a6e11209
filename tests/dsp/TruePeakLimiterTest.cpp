// The output stage's limiter: peaks between samples included, nothing leaves
// above the ceiling (as libebur128 measures true peak); below it the signal
// passes bit for bit, only delayed; the gain moves smoothly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "dsp/TruePeakLimiter.h"
#include "tests/codec/AudioCheck.h"

namespace velmora::engine::test {
namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Interleaved stereo, `seconds` long, both channels from `wave(t)`.
std::vector<float> stereo(double seconds, const std::function<double(double)>& wave)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(wave(static_cast<double>(i) / kRate));
    return out;
}

// Runs the whole signal through, flush included; same length as the input
// plus the latency.
std::vector<float> limit(std::vector<float> signal, dsp::TruePeakLimiter& limiter)
{
    const std::size_t frames = signal.size() / 2;
    // Uneven chunks, as a sound card's blocks and a spool's reads come.
    for (std::size_t at = 0, chunk = 1; at < frames; at += chunk, chunk = chunk * 3 % 1000 + 1)
        limiter.process(signal.data() + 2 * at, std::min(chunk, frames - at));
    signal.resize(signal.size() + 2 * limiter.latency());
    limiter.flush(signal.data() + 2 * frames);
    return signal;
}

double truePeakDb(const std::vector<float>& signal, int channels = 2)
{
    return codec::test::truePeakDb(signal, channels, kRate);
}

double chord(double t, double amplitude)
{
    // Four partials in phase at t = 0: together they reach 4 x amplitude.
    double sum = 0;
    for (double hz : {110.0, 220.0 * 1.25, 330.0, 440.0 * 1.5})
        sum += std::cos(kTwoPi * hz * t);
    return amplitude * sum;
}

TEST(TruePeakLimiter, NothingLeavesAboveTheCeiling)
{
    struct Case {
        const char* name;
        std::function<double(double)> wave;
    };
    const Case cases[] = {
        {"a chord reaching 4 x full scale", [](double t) { return chord(t, 1.0); }},
        {"the chord cut in suddenly after silence", [](double t) { return t < 0.3 ? 0.0 : chord(t, 1.0); }},
        // Samples at 0.707 of a full-scale sine: only the peaks between them
        // are over the ceiling.
        {"a quarter-rate sine sampled off its crests",
         [](double t) { return std::sin(kTwoPi * (kRate / 4.0) * t + std::numbers::pi / 4); }},
        {"a full-scale square wave", [](double t) { return std::sin(kTwoPi * 1000 * t) >= 0 ? 1.0 : -1.0; }},
        {"single clicks", [](double t) { return std::fmod(t, 0.25) < 1.0 / kRate ? 2.0 : 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = stereo(1.0, c.wave);
        ASSERT_GT(truePeakDb(input), 0.0);
        dsp::TruePeakLimiter limiter(kRate, 2);
        EXPECT_LE(truePeakDb(limit(input, limiter)), -1.0);
    }
}

TEST(TruePeakLimiter, BelowTheCeilingTheSignalPassesBitForBitDelayed)
{
    // Loud but under -1 dBTP: a chord peaking at 0.85, then the same chord
    // after a burst that forces the gain down and time for it to recover.
    auto input = stereo(3.0, [](double t) {
        const double fadeIn = std::min(1.0, t / 0.05);
        const double burst = t >= 1.0 && t < 1.2 ? 4.0 : 1.0;
        return chord(t, 0.85 / 4) * fadeIn * burst;
    });
    dsp::TruePeakLimiter limiter(kRate, 2);
    const int delay = limiter.latency();
    EXPECT_GT(delay, 0);
    EXPECT_LT(delay, kRate * 5 / 1000);  // a few milliseconds
    const auto output = limit(input, limiter);
    ASSERT_EQ(output.size(), input.size() + 2 * delay);

    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(delay); ++i)
        ASSERT_EQ(output[i], 0.0f) << "sample " << i;
    auto samePart = [&](double from, double to) {
        std::size_t differ = 0;
        for (auto i = static_cast<std::size_t>(2 * from * kRate); i < static_cast<std::size_t>(2 * to * kRate); ++i)
            differ += output[i + 2 * delay] != input[i];
        return differ;
    };
    // The gain starts to fall a look-ahead before the burst; the signal's
    // hard end at 3 s is a step the limiter must treat as a peak too.
    EXPECT_EQ(samePart(0.0, 0.99), 0u) << "before the burst";
    EXPECT_GT(samePart(1.0, 1.2), 0u) << "the burst is limited";
    EXPECT_EQ(samePart(2.2, 2.9), 0u) << "a second after the burst";
}

// Quiet stretches pass in runs, loud ones frame by frame: where the stream
// is cut must not change a sample.
TEST(TruePeakLimiter, TheOutputDoesNotDependOnHowTheStreamIsCut)
{
    const auto input = stereo(2.0, [](double t) {
        const double loud = std::fmod(t, 0.3) < 0.05 ? 5.0 : 1.0;
        return chord(t, 0.5 / 4) * loud;
    });
    const auto cutInto = [&](std::size_t piece) {
        dsp::TruePeakLimiter limiter(kRate, 2);
        auto signal = input;
        const std::size_t frames = signal.size() / 2;
        for (std::size_t at = 0; at < frames; at += piece)
            limiter.process(signal.data() + 2 * at, std::min(piece, frames - at));
        signal.resize(signal.size() + 2 * limiter.latency());
        limiter.flush(signal.data() + 2 * frames);
        return signal;
    };
    dsp::TruePeakLimiter uneven(kRate, 2);
    const auto expected = limit(input, uneven);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{4096}, input.size()})
        EXPECT_EQ(cutInto(piece), expected) << "pieces of " << piece << " frames";
}

TEST(TruePeakLimiter, HoldsASteadyGainOnASustainedLoudTone)
{
    // A low tone held at twice full scale: once the gain is down it must not
    // pump with the waveform's cycles (that would be audible distortion).
    const auto output = [] {
        dsp::TruePeakLimiter limiter(kRate, 2);
        return limit(stereo(2.0, [](double t) { return 2.0 * std::sin(kTwoPi * 55 * t); }), limiter);
    }();
    double lowest = 1e9, highest = 0;
    const std::size_t period = kRate / 55;
    for (std::size_t start = kRate / 4; start + period < kRate * 2; start += period) {
        float crest = 0;
        for (std::size_t i = start; i < start + period; ++i)
            crest = std::max(crest, std::fabs(output[2 * i]));
        lowest = std::min<double>(lowest, crest);
        highest = std::max<double>(highest, crest);
    }
    EXPECT_LE(20 * std::log10(highest), -1.0);
    EXPECT_LT(highest / lowest, 1.001) << "crests from " << lowest << " to " << highest;
}

TEST(TruePeakLimiter, ChannelsShareOneGainAndMonoWorks)
{
    // Only the left channel is loud; the right keeps its place in the image.
    std::vector<float> input(2 * kRate);
    for (std::size_t i = 0; i < kRate; ++i) {
        input[2 * i] = static_cast<float>(2.0 * std::sin(kTwoPi * 200 * i / kRate));
        input[2 * i + 1] = static_cast<float>(0.5 * std::sin(kTwoPi * 200 * i / kRate));
    }
    dsp::TruePeakLimiter limiter(kRate, 2);
    const auto output = limit(input, limiter);
    const std::size_t at = 2 * (kRate / 2 + limiter.latency());
    EXPECT_NEAR(output[at + 1] / output[at], 0.25, 1e-4);

    std::vector<float> mono(kRate);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>(chord(static_cast<double>(i) / kRate, 1.0));
    dsp::TruePeakLimiter monoLimiter(kRate, 1);
    monoLimiter.process(mono.data(), mono.size());
    EXPECT_LE(truePeakDb(mono, 1), -1.0);
}

// The gains it reports are those it applied: each output frame is the input
// from latency() frames before times its gain, so a part of the mix (a
// stem) multiplied by the same gains is the limited mix's part. Quiet
// stretches report 1.
TEST(TruePeakLimiter, ReportsTheGainOfEveryFrameItLetsOut)
{
    // Loud chords between quiet stretches, so both paths are taken.
    const auto input = stereo(
        3.0, [](double t) { return std::fmod(t, 1.0) < 0.1 ? chord(t, 0.6) : 0.05 * std::sin(kTwoPi * 300 * t); });
    dsp::TruePeakLimiter limiter(kRate, 2);
    const std::size_t frames = input.size() / 2;
    std::vector<float> output = input;
    std::vector<float> gains(frames + limiter.latency());
    for (std::size_t at = 0, chunk = 1; at < frames; at += chunk, chunk = chunk * 3 % 1000 + 1)
        limiter.process(output.data() + 2 * at, std::min(chunk, frames - at), gains.data() + at);
    output.resize(output.size() + 2 * limiter.latency());
    limiter.flush(output.data() + 2 * frames, gains.data() + frames);

    const std::size_t latency = static_cast<std::size_t>(limiter.latency());
    double lowest = 1.0;
    std::size_t untouched = 0;
    for (std::size_t n = latency; n < frames + latency; ++n) {
        lowest = std::min(lowest, static_cast<double>(gains[n]));
        untouched += gains[n] == 1.0f;
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(output[2 * n + c], input[2 * (n - latency) + c] * gains[n], 1e-6) << "frame " << n;
    }
    EXPECT_LT(lowest, 0.5) << "the chords were not limited";
    EXPECT_GT(untouched, frames / 10) << "the quiet stretches did not report a gain of 1";
}

}
}
