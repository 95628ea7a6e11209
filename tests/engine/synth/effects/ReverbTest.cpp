#include "engine/synth/effects/Reverb.h"
#include "engine/synth/effects/Chorus.h"
#include "tests/engine/synth/effects/EffectsAnalysis.h"
#include "tests/engine/synth/effects/OwnRender.h"
#include "tests/engine/synth/effects/ReferenceFigures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace velmora::synth {
namespace {

using analysis::Stereo;

constexpr int kRate = 44100;

double decibels(double ratio)
{
    return 10 * std::log10(ratio);
}

double wetEnergy(const Stereo& s)
{
    return analysis::energy(s.left) + analysis::energy(s.right);
}

// Interleaved stereo of the same signal in both channels.
std::vector<float> bothChannels(const std::vector<float>& mono)
{
    std::vector<float> out(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

TEST(Reverb, SoundsLikeTheReferenceInLevelDecayAndWidth)
{
    for (const reference::ReverbCase& c : reference::kReverbCases) {
        SCOPED_TRACE(testing::Message() << "room size " << c.roomSize << ", damping " << c.damping << ", width "
                                        << c.width);
        const int seconds = c.roomSize > 0.8 ? 16 : 8;
        const Stereo wet =
            analysis::renderReverb(analysis::impulse(seconds * kRate), kRate, {c.roomSize, c.damping, c.width, 0.9});
        EXPECT_NEAR(decibels(wetEnergy(wet) / c.energy), 0, 1.5);
        EXPECT_NEAR(analysis::rt60(wet, kRate) / c.decay, 1, 0.2);
        EXPECT_NEAR(analysis::correlation(wet, 0, seconds * kRate), c.correlation, 0.1);
    }
}

TEST(Reverb, DecaysInEachOctaveAsTheReferenceDoes)
{
    struct Case {
        ReverbSettings settings;
        const double* decay;
    };
    for (const Case& c :
         {Case{{}, reference::kDefaultBandDecay}, Case{{0.6, 1.0, 0.5, 0.9}, reference::kDampedBandDecay}}) {
        const Stereo wet = analysis::renderReverb(analysis::impulse(8 * kRate), kRate, c.settings);
        for (int band = 0; band < analysis::kBandCount; ++band) {
            SCOPED_TRACE(testing::Message()
                         << "damping " << c.settings.damping << ", band " << analysis::kBandCentres[band] << " Hz");
            EXPECT_NEAR(analysis::rt60InBand(wet, kRate, analysis::kBandCentres[band]) / c.decay[band], 1, 0.25);
        }
    }
    const Stereo wet = analysis::renderReverb(analysis::impulse(2 * kRate), kRate);
    EXPECT_NEAR(analysis::onset(wet, kRate), reference::kDefaultOnset, 0.003);
}

TEST(Reverb, FollowsTheReferenceAtEveryRate)
{
    for (const reference::RateCase& c : reference::kReverbRates) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz");
        const Stereo wet = analysis::renderReverb(analysis::impulse(8 * c.sampleRate), c.sampleRate);
        EXPECT_NEAR(decibels(wetEnergy(wet) / c.energy), 0, 1.0);
        EXPECT_NEAR(analysis::rt60(wet, c.sampleRate) / c.decay, 1, 0.15);
    }
}

TEST(Reverb, LevelScalesTheWetAmplitude)
{
    const std::vector<float> click = analysis::impulse(4 * kRate);
    const double full = wetEnergy(analysis::renderReverb(click, kRate, {0.2, 0, 0.5, 0.9}));
    for (double level : {0.0, 0.3, 0.6, 1.0}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const double e = wetEnergy(analysis::renderReverb(click, kRate, {0.2, 0, 0.5, level}));
        EXPECT_NEAR(e, full * (level / 0.9) * (level / 0.9), 1e-3 * full);
    }
}

TEST(Reverb, HearsTheSendsMeanAndAddsToWhatIsThere)
{
    constexpr int kFrames = 20000;
    std::vector<float> both(2 * kFrames, 0.0f), leftOnly(2 * kFrames, 0.0f);
    both[128] = both[129] = 0.5f;
    leftOnly[128] = 1.0f;
    std::vector<float> fromBoth(2 * kFrames, 0.0f), fromLeft(2 * kFrames, 0.25f);
    Reverb(kRate).process(both.data(), fromBoth.data(), kFrames);
    Reverb(kRate).process(leftOnly.data(), fromLeft.data(), kFrames);
    double wet = 0;
    for (int i = 0; i < 2 * kFrames; ++i) {
        ASSERT_EQ(fromLeft[i], 0.25f + fromBoth[i]) << "at " << i;
        wet += std::abs(fromBoth[i]);
    }
    EXPECT_GT(wet, 1.0);
}

// The same bytes whatever the blocks, after a reset, in place, and from a
// copy made with the same settings.
TEST(Reverb, IsDeterministicWhateverTheBlocks)
{
    const std::vector<float> send = bothChannels(analysis::clicks(3 * kRate, 9973));
    auto render = [&](Reverb& reverb, int firstBlock) {
        std::vector<float> out(send.size(), 0.0f);
        int block = firstBlock;
        for (int at = 0; at < 3 * kRate; at += block, block = block % 509 + 1)
            reverb.process(send.data() + 2 * at, out.data() + 2 * at, std::min(block, 3 * kRate - at));
        return out;
    };
    Reverb reverb(kRate, {0.5, 0.3, 0.8, 0.7});
    const std::vector<float> first = render(reverb, 64);
    reverb.reset();
    const std::vector<float> again = render(reverb, 1);
    Reverb other(kRate, {0.5, 0.3, 0.8, 0.7});
    const std::vector<float> third = render(other, 300);
    ASSERT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(first.data(), third.data(), first.size() * sizeof(float)), 0);

    // A change, then the same settings again before every block, as a
    // synthesizer passing its state down each block would: the change
    // ramps as when given once.
    const ReverbSettings changed = {};
    auto changeAt = [&](bool repeat) {
        Reverb fx(kRate, {0.5, 0.3, 0.8, 0.7});
        std::vector<float> out(send.size(), 0.0f);
        for (int at = 0; at < 3 * kRate; at += 64) {
            if ((at >= kRate && at < kRate + 64) || (repeat && at >= kRate))
                fx.setSettings(changed);
            fx.process(send.data() + 2 * at, out.data() + 2 * at, std::min(64, 3 * kRate - at));
        }
        return out;
    };
    ASSERT_EQ(changeAt(false), changeAt(true));

    std::vector<float> inPlace = send;  // overwritten by send + wet
    Reverb fourth(kRate, {0.5, 0.3, 0.8, 0.7});
    fourth.process(inPlace.data(), inPlace.data(), 3 * kRate);
    for (std::size_t i = 0; i < send.size(); ++i)
        ASSERT_EQ(inPlace[i], send[i] + first[i]) << "at " << i;
}

// The bytes of a known answer, pinned: a build for another processor, an
// optimiser that fuses multiply-adds or reorders sums, or a library whose
// pow() rounds differently would change them. A change to the sound made
// on purpose changes them too: then take the new figures from the failure.
TEST(Reverb, AndChorusGiveTheSameBytesOnEveryBuild)
{
    std::vector<float> send(2 * kRate);
    std::uint32_t state = 99;
    for (float& v : send) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / (1 << 25);
    }
    auto fnv = [](const std::vector<float>& x) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char* b = reinterpret_cast<const unsigned char*>(x.data());
             b != reinterpret_cast<const unsigned char*>(x.data() + x.size()); ++b)
            hash = (hash ^ *b) * 1099511628211ull;
        return hash;
    };
    std::vector<float> reverb(send.size(), 0.0f), chorus(send.size(), 0.0f);
    Reverb(kRate).process(send.data(), reverb.data(), kRate);
    Chorus(kRate).process(send.data(), chorus.data(), kRate);
    EXPECT_EQ(fnv(reverb), 0xad3dfd1ad339eed7u) << std::hex << fnv(reverb);
    EXPECT_EQ(fnv(chorus), 0x33942a7a758c38f9u) << std::hex << fnv(chorus);

    // The chorus again with a second and a half of silence in its send, long
    // enough for its delay line to empty: it must sound after the silence as
    // if it had run through it, its sweep gone on.
    std::vector<float> gapped(2 * 3 * kRate, 0.0f);
    std::copy(send.begin(), send.begin() + kRate, gapped.begin());
    std::copy(send.begin() + kRate, send.end(), gapped.begin() + 2 * 2 * kRate);
    std::vector<float> gappedChorus(gapped.size(), 0.0f);
    Chorus afterSilence(kRate);
    for (int at = 0; at < 3 * kRate; at += 64)
        afterSilence.process(gapped.data() + 2 * at, gappedChorus.data() + 2 * at, std::min(64, 3 * kRate - at));
    EXPECT_EQ(fnv(gappedChorus), 0xb8610105939c989fu) << std::hex << fnv(gappedChorus);
    double after = 0;
    for (std::size_t i = 2 * 2 * kRate; i < gappedChorus.size(); ++i)
        after += std::abs(gappedChorus[i]);
    EXPECT_GT(after, 100.0);
}

// The longest tail ends in exact silence, never passing through denormal
// numbers, and nothing is ever infinite or not a number.
TEST(Reverb, TailEndsInTrueSilenceWithoutDenormals)
{
    // Room size 0.9 decays by 60 dB in 6 s: 300 dB, to the flushing
    // threshold, in 30 s; full damping shortens even the lows' decay to
    // under 3 s.
    struct Case {
        ReverbSettings s;
        int shortestTail;  // seconds
    };
    for (const auto& [s, shortestTail] : {Case{{0.9, 0.0, 100, 1.0}, 25}, Case{{0.9, 1.0, 0.5, 1.0}, 10}}) {
        SCOPED_TRACE(testing::Message() << "room size " << s.roomSize << ", damping " << s.damping);
        Reverb reverb(kRate, s);
        constexpr int kSeconds = 40;
        std::vector<float> send(2 * kRate * kSeconds, 0.0f), out(send.size(), 0.0f);
        for (int i = 0; i < 2 * kRate; ++i)
            send[i] = (i % 7 < 3 ? 1.0f : -1.0f);
        reverb.process(send.data(), out.data(), kRate * kSeconds);
        int lastSound = 0;
        for (int i = 0; i < static_cast<int>(out.size()); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "at " << i;
            ASSERT_FALSE(out[i] != 0 && std::abs(out[i]) < FLT_MIN) << "a denormal at " << i;
            if (out[i] != 0)
                lastSound = i;
        }
        EXPECT_LT(lastSound, static_cast<int>(out.size()) - 2 * kRate) << "still sounding at the end";
        EXPECT_GT(lastSound, 2 * kRate * shortestTail) << "a tail far too short";
    }
}

TEST(Reverb, SettingsChangeWithoutAClick)
{
    constexpr int kFrames = 3 * kRate, kChange = 2 * kRate, kSpan = kRate / 20;
    std::vector<float> send(2 * kFrames);
    for (int i = 0; i < kFrames; ++i)
        send[2 * i] = send[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 80 * i / kRate));
    struct Case {
        const char* what;
        ReverbSettings to;
    };
    for (const Case& c : {Case{"level", {0.2, 0, 0.5, 0.05}}, Case{"width", {0.2, 0, 20, 0.9}},
                          Case{"room size", {1.0, 0, 0.5, 0.9}}, Case{"damping", {0.2, 1.0, 0.5, 0.9}}}) {
        SCOPED_TRACE(c.what);
        Reverb reverb(kRate);
        std::vector<float> out(send.size(), 0.0f);
        reverb.process(send.data(), out.data(), kChange);
        reverb.setSettings(c.to);
        reverb.process(send.data() + 2 * kChange, out.data() + 2 * kChange, kFrames - kChange);
        EXPECT_LT(analysis::jumpRatio(out, kChange, kSpan), 1.5);
    }
}

}
}
