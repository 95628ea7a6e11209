/*
 * Feeds known signals to the chorus and measures what comes back: click trains for energy and tap
 * delays, noise for stereo correlation, a rising sweep for exact repeatability, a dying tone for
 * behaviour near zero, and a low sine for jumps when settings change. The first two tests hand a
 * mono send to analysis::renderChorus and compare figures. The other three drive a Chorus directly
 * with interleaved stereo buffers, so they control the block sizes and the moment setSettings
 * falls between two process calls.
 */
#include "engine/synth/effects/Chorus.h"
#include "tests/engine/synth/effects/EffectsAnalysis.h"
#include "tests/engine/synth/effects/OwnRender.h"
#include "tests/engine/synth/effects/ReferenceFigures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora::synth {
namespace {

using analysis::Stereo;

constexpr int kRate = 44100;
// About 93 ms at 44100 Hz. It has to exceed the longest delay, or a click's late taps would be
// counted in the next click's window.
constexpr int kPeriod = 4096;
constexpr int kLead = 64;

// For ratios of energy, hence 10 and not 20: the 0.5 dB allowed below is an energy ratio of about
// 1.12.
double decibels(double ratio)
{
    return 10 * std::log10(ratio);
}

TEST(Chorus, SoundsLikeTheReferenceInLevelWidthAndDelays)
{
    const std::vector<float> send = analysis::clicks(7 * kRate, kPeriod, kLead);
    for (const reference::ChorusCase& c : reference::kChorusCases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices, level " << c.level << ", depth " << c.depth
                                        << (c.triangle ? " ms, triangle" : " ms, sine"));
        ChorusSettings s;
        s.voices = c.voices;
        s.level = c.level;
        s.depth = c.depth;
        s.waveform = c.triangle ? ChorusWaveform::Triangle : ChorusWaveform::Sine;
        const analysis::ClickFigures f =
            analysis::clickFigures(send, analysis::renderChorus(send, kRate, s), kPeriod, kLead);
        EXPECT_NEAR(decibels(f.energyLeft / c.energyLeft), 0, 0.5);
        EXPECT_NEAR(decibels(f.energyRight / c.energyLeft), 0, 0.5);
        EXPECT_NEAR(decibels(f.energyMono / c.energyMono), 0, 0.5);
        // Accepts 0 to 2 frames, so the sweep has to come down to about one frame at every depth.
        EXPECT_NEAR(f.shortest, 1.0, 1.0);
        EXPECT_NEAR(f.longest, c.longestDelay, 3.0);
    }
    std::vector<float> noise(4 * kRate);
    std::uint32_t state = 7;
    for (float& v : noise) {
        // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The top
        // 24 bits, less 2^23, over 2^24 lie in [-0.5, 0.5).
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / (1 << 24);
    }
    EXPECT_NEAR(analysis::correlation(analysis::renderChorus(noise, kRate), 0, 4 * kRate),
                reference::kChorusCorrelation, 0.02);
}

TEST(Chorus, SweepsAtItsSpeed)
{
    // The shortest delay comes round once a cycle for each voice: with three
    // voices at 0.3 Hz, a tap under 10 frames every 1.11 s.
    const std::vector<float> send = analysis::clicks(12 * kRate, 512, kLead);
    const Stereo wet = analysis::renderChorus(send, kRate);
    // Each low point: the click whose tap is shortest in a run of short ones.
    std::vector<std::pair<int, double>> lows;  // frame, delay
    // Clicks come every 512 frames, about 11.6 ms, which is how finely a low point can be placed
    // in time.
    for (int from = kLead; from + 512 <= static_cast<int>(send.size()); from += 512)
        for (const analysis::Tap& t : analysis::taps(wet.left, from, 512, 0.1)) {
            if (t.delay >= 10)
                continue;
            // A short tap more than half a second after the last low opens a new one. The expected
            // gap is 1.11 s, so nearby clicks of one dip merge and separate dips do not.
            if (lows.empty() || from - lows.back().first > kRate / 2)
                lows.push_back({from, t.delay});
            else if (t.delay < lows.back().second)
                lows.back() = {from, t.delay};
        }
    // Twelve seconds hold about ten lows. Stopping here also keeps the division by size() - 1 from
    // meeting zero.
    ASSERT_GE(lows.size(), 8u);
    // Averaging from the first low to the last spreads the placing error of the two ends over all
    // the intervals between them.
    const double spacing = static_cast<double>(lows.back().first - lows.front().first) / (lows.size() - 1) / kRate;
    EXPECT_NEAR(spacing, 1 / 0.3 / 3, 0.02);
}

TEST(Chorus, IsDeterministicWhateverTheBlocks)
{
    std::vector<float> send(2 * 3 * kRate);
    // A sine whose frequency rises steadily, so that output shifted by even one frame would not
    // match.
    for (std::size_t i = 0; i < send.size(); ++i)
        send[i] = static_cast<float>(std::sin(0.001 * i * i / send.size()));
    auto render = [&](Chorus& chorus, int firstBlock) {
        std::vector<float> out(send.size(), 0.0f);
        // Block sizes climb by one and wrap from 509 to 1, so different first blocks put the
        // boundaries in different places. The last block is cut to the frames left.
        int block = firstBlock;
        for (int at = 0; at < 3 * kRate; at += block, block = block % 509 + 1)
            chorus.process(send.data() + 2 * at, out.data() + 2 * at, std::min(block, 3 * kRate - at));
        return out;
    };
    const ChorusSettings settings{4, 1.5, 1.7, 12.0, ChorusWaveform::Triangle};
    Chorus chorus(kRate, settings);
    const std::vector<float> first = render(chorus, 64);
    chorus.reset();
    const std::vector<float> again = render(chorus, 1);
    Chorus other(kRate, settings);
    const std::vector<float> third = render(other, 300);
    // Compares bits, not values: even a zero of the other sign would fail. The second render also
    // shows that reset() restores the starting state.
    ASSERT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(first.data(), third.data(), first.size() * sizeof(float)), 0);

    // A change, then the same settings again before every block, as a
    // synthesizer passing its state down each block would: the change
    // ramps as when given once.
    const ChorusSettings changed = {};
    auto changeAt = [&](bool repeat) {
        Chorus fx(kRate, settings);
        std::vector<float> out(send.size(), 0.0f);
        for (int at = 0; at < 3 * kRate; at += 64) {
            // Exactly one multiple of 64 lies in this range, 44160, so both runs make the change
            // at the same frame.
            if ((at >= kRate && at < kRate + 64) || (repeat && at >= kRate))
                fx.setSettings(changed);
            fx.process(send.data() + 2 * at, out.data() + 2 * at, std::min(64, 3 * kRate - at));
        }
        return out;
    };
    ASSERT_EQ(changeAt(false), changeAt(true));
}

TEST(Chorus, TinySendsGiveTrueSilenceAndNothingIsEverNotANumber)
{
    // The deepest, fastest sweep with the most voices, and no sweep at all
    // (a delay of exactly one frame), fed full scale and then a send dying
    // away far below any sound.
    for (auto [rate, depth] : {std::pair{Chorus::kMinSampleRate, Chorus::kMaxDepthMs},
                               {kRate, Chorus::kMaxDepthMs},
                               {Chorus::kMaxSampleRate, Chorus::kMaxDepthMs},
                               {kRate, 0.0}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, depth " << depth);
        Chorus chorus(rate, {Chorus::kMaxVoices, 10.0, 5.0, depth, ChorusWaveform::Sine});
        const int frames = 2 * rate;
        std::vector<float> send(2 * static_cast<std::size_t>(frames)), out(send.size(), 0.0f);
        float v = 1;
        // The sign flips every frame, the highest frequency the rate can hold. At 44100 Hz the
        // send itself drops below FLT_MIN near frame 87,300 of 88,200, so denormal input is
        // covered too.
        for (int i = 0; i < frames; ++i, v *= 0.999f)
            send[2 * i] = send[2 * i + 1] = (i % 2 ? v : -v);
        chorus.process(send.data(), out.data(), frames);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "at " << i;
            ASSERT_FALSE(out[i] != 0 && std::abs(out[i]) < FLT_MIN) << "a denormal at " << i;
        }
        // 0.999^n is under 1e-15 after some 34,500 frames; the deepest
        // delay then empties too.
        const int silentFrom = 34600 + static_cast<int>(depth / 1000 * rate) + 8;
        for (int i = 2 * silentFrom; i < 2 * frames; ++i)
            ASSERT_EQ(out[i], 0.0f) << "at " << i;
    }
}

TEST(Chorus, SettingsChangeWithoutAClick)
{
    // The span of 50 ms holds four cycles of the 80 Hz sine, so each window measured by jumpRatio
    // contains the sine's steepest slope.
    constexpr int kFrames = 2 * kRate, kChange = kRate, kSpan = kRate / 20;
    std::vector<float> send(2 * kFrames);
    for (int i = 0; i < kFrames; ++i)
        send[2 * i] = send[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 80 * i / kRate));
    struct Case {
        const char* what;
        ChorusSettings to;
    };
    // Each case departs in one field from 3 voices, level 2.0, speed 0.3, depth 8.0 and sine, so a
    // failure points at one setting.
    for (const Case& c : {Case{"level", {3, 0.1, 0.3, 8.0, ChorusWaveform::Sine}},
                          Case{"depth", {3, 2.0, 0.3, 1.0, ChorusWaveform::Sine}},
                          Case{"speed", {3, 2.0, 4.0, 8.0, ChorusWaveform::Sine}},
                          Case{"voices", {6, 2.0, 0.3, 8.0, ChorusWaveform::Sine}},
                          Case{"waveform", {3, 2.0, 0.3, 8.0, ChorusWaveform::Triangle}}}) {
        SCOPED_TRACE(c.what);
        // A new chorus for each case, so no delay line or ramp carries over from the case before.
        Chorus chorus(kRate);
        std::vector<float> out(send.size(), 0.0f);
        chorus.process(send.data(), out.data(), kChange);
        chorus.setSettings(c.to);
        chorus.process(send.data() + 2 * kChange, out.data() + 2 * kChange, kFrames - kChange);
        EXPECT_LT(analysis::jumpRatio(out, kChange, kSpan), 1.5);
    }
}

}
}
