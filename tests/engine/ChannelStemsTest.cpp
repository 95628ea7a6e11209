// A synthesizer that renders, in the same pass as the mix, one stem per
// MIDI channel with its own reverb and chorus: each stem is its channel's
// sound, and the stems add up to the mix a synthesizer without stems
// renders, also when channels come in late or come back after a rest.
#include "engine/Synth.h"
#include "engine/SynthEngine.h"
#include "tests/engine/EngineTestKit.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velmora::engine::test {
namespace {

constexpr int kRate = 48000;
using Stems = std::vector<std::vector<float>>;  // per MIDI channel, interleaved stereo

struct Rendered {
    std::vector<float> mix;
    Stems stems;
};

std::int64_t frameOf(std::int64_t us)
{
    return framesFromUs(us, kRate);
}

// Plays `events` (in time order) on a fresh synthesizer for `seconds`,
// sending each event at its frame, in blocks of the card's size. With
// stems, the channels that play get effects of their own, as in a target.
Rendered play(Synth::Output output, const std::vector<midi::Event>& events, double seconds)
{
    std::uint16_t playing = 0;
    for (const midi::Event& e : events)
        if ((e.status & 0xF0) == 0x90)
            playing |= static_cast<std::uint16_t>(1u << (e.status & 0x0F));
    Synth synth(Synth::kDefaultGain / 4, kRate, output, {}, playing);
    synth.loadSoundFont(kTestSoundFont);
    const midi::Song song;
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    Rendered out;
    out.mix.resize(static_cast<std::size_t>(2 * frames));
    if (output == Synth::Output::MixAndChannelStems) {
        out.stems.assign(Synth::kStemChannels, std::vector<float>(out.mix.size()));
        Synth::StemBuffers buffers;
        for (int c = 0; c < Synth::kStemChannels; ++c)
            buffers[c] = out.stems[c].data();
        synth.setStemBuffers(buffers);
    }
    std::size_t next = 0;
    for (std::int64_t at = 0; at < frames;) {
        while (next < events.size() && frameOf(events[next].timeUs) <= at)
            synth.send(events[next++], song);
        std::int64_t end = std::min<std::int64_t>(at + kBlockFrames, frames);
        if (next < events.size())
            end = std::min(end, std::max(at + 1, frameOf(events[next].timeUs)));
        synth.render(out.mix.data() + 2 * at, static_cast<int>(end - at));
        at = end;
    }
    return out;
}

double energy(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double sum = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

// How far below `reference` the difference to it lies, in dB.
double differenceDb(const std::vector<float>& reference, const std::vector<float>& other)
{
    double error = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
        error += (static_cast<double>(reference[i]) - other[i]) * (static_cast<double>(reference[i]) - other[i]);
    return 10 * std::log10(error / energy(reference));
}

std::vector<midi::Event> onChannel(const std::vector<midi::Event>& events, int channel)
{
    std::vector<midi::Event> kept;
    for (const midi::Event& e : events) {
        if ((e.status & 0x0F) == channel)
            kept.push_back(e);
    }
    return kept;
}

std::size_t at(double seconds)
{
    return 2 * static_cast<std::size_t>(seconds * kRate);
}

// Piano on channel 1 without reverb, a woodblock drenched in reverb and
// chorus on channel 4, drums on channel 10 at the usual send, all starting
// at once, as a song's first block does, and all still by 2.5 s.
std::vector<midi::Event> threeChannels()
{
    std::vector<midi::Event> events{
        channelEvent(0, 0xB0, 91, 0),
        channelEvent(0, 0xC3, 115),
        channelEvent(0, 0xB3, 91, 127),
        channelEvent(0, 0xB3, 93, 127),
    };
    for (int beat = 0; beat < 8; ++beat) {
        const std::int64_t t = beat * 200'000;
        const auto key = static_cast<std::uint8_t>(60 + beat % 5);
        events.push_back(channelEvent(t, 0x90, key, 100));
        events.push_back(channelEvent(t, 0x93, 76, 110));
        events.push_back(channelEvent(t, 0x99, beat % 2 ? 38 : 36, 110));
        events.push_back(channelEvent(t + 150'000, 0x80, key, 0));
        events.push_back(channelEvent(t + 50'000, 0x83, 76, 0));
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const midi::Event& a, const midi::Event& b) { return a.timeUs < b.timeUs; });
    return events;
}

TEST(ChannelStems, EachStemIsItsChannelWithItsOwnEffectsAndTheyAddUpToTheMix)
{
    const auto events = threeChannels();
    const Rendered rendered = play(Synth::Output::MixAndChannelStems, events, 4.0);

    // The mix is the sum of the stems, sample for sample, in channel order.
    std::vector<float> sum(rendered.mix.size(), 0.0f);
    for (const auto& stem : rendered.stems) {
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += stem[i];
    }
    EXPECT_EQ(sum, rendered.mix);
    // And it is the mix a synthesizer without stems renders, with one
    // shared reverb and chorus.
    EXPECT_LT(differenceDb(play(Synth::Output::Mix, events, 4.0).mix, rendered.mix), -80.0);

    for (int channel = 0; channel < Synth::kStemChannels; ++channel) {
        SCOPED_TRACE("MIDI channel " + std::to_string(channel + 1));
        const auto& stem = rendered.stems[channel];
        if (channel != 0 && channel != 3 && channel != 9) {
            EXPECT_EQ(energy(stem), 0.0);
            continue;
        }
        // The channel played alone: the same sound, and after the last
        // notes the same tail, its own reverb's (FluidSynth's voices are
        // not quite the same sample for sample when others play).
        const Rendered alone = play(Synth::Output::Mix, onChannel(events, channel), 4.0);
        EXPECT_NEAR(10 * std::log10(energy(stem) / energy(alone.mix)), 0.0, 0.2);
        EXPECT_NEAR(10 * std::log10(energy(stem, at(1.6), at(2.5)) / energy(alone.mix, at(1.6), at(2.5))), 0.0, 0.5);
    }
    // The woodblock's tail is mostly its reverb.
    auto dry = events;
    dry[2] = channelEvent(0, 0xB3, 91, 0);
    const Rendered withoutReverb = play(Synth::Output::MixAndChannelStems, dry, 4.0);
    EXPECT_GT(energy(rendered.stems[3], at(1.6), at(2.5)), 10 * energy(withoutReverb.stems[3], at(1.6), at(2.5)));
}

TEST(ChannelStems, AChannelThatComesBackAfterARestSoundsAsItDidWithItsReverb)
{
    // The same snare hit twice, its reverb up, with four seconds between.
    const std::vector<midi::Event> events{
        channelEvent(0, 0xB9, 91, 127),
        channelEvent(0, 0x99, 38, 120),
        channelEvent(4'000'000, 0x99, 38, 120),
    };
    const Rendered rendered = play(Synth::Output::MixAndChannelStems, events, 6.0);
    const auto& stem = rendered.stems[9];
    // Between the hits the stem died away to nothing (but the reverb's
    // guard against denormal numbers, far below what a decoder keeps)...
    EXPECT_LT(energy(stem, at(3.0), at(4.0)), 1e-12 * energy(stem, at(0.0), at(1.0)));
    // ...and the second hit, its reverb's tail included, is the first one
    // again; without the reverb the tail would be a tenth as loud.
    const double attackDb = 10 * std::log10(energy(stem, at(4.0), at(4.2)) / energy(stem, at(0.0), at(0.2)));
    const double tailDb = 10 * std::log10(energy(stem, at(4.2), at(5.0)) / energy(stem, at(0.2), at(1.0)));
    EXPECT_NEAR(attackDb, 0.0, 0.3);
    EXPECT_NEAR(tailDb, 0.0, 0.5);
    auto dry = events;
    dry[0] = channelEvent(0, 0xB9, 91, 0);
    const Rendered withoutReverb = play(Synth::Output::MixAndChannelStems, dry, 6.0);
    const auto& dryStem = withoutReverb.stems[9];
    EXPECT_GT(energy(stem, at(4.2), at(5.0)), 10 * energy(dryStem, at(4.2), at(5.0)));
}

// A channel that first plays seconds into the song, with chorus and reverb
// up: its effects must be in step with the shared ones of a mix without
// stems, whose modulation has run since the start.
TEST(ChannelStems, ChannelsThatComeInLateAddUpToTheMixWithoutStems)
{
    std::vector<midi::Event> events{channelEvent(0, 0xB9, 91, 90)};
    for (int beat = 0; beat < 12; ++beat)
        events.push_back(channelEvent(beat * 250'000, 0x99, beat % 2 ? 42 : 36, 100));
    events.push_back(channelEvent(1'500'000, 0xC2, 48));
    events.push_back(channelEvent(1'500'000, 0xB2, 91, 127));
    events.push_back(channelEvent(1'500'000, 0xB2, 93, 127));
    events.push_back(channelEvent(1'600'000, 0x92, 64, 100));
    events.push_back(channelEvent(2'600'000, 0x82, 64, 0));
    std::stable_sort(events.begin(), events.end(),
                     [](const midi::Event& a, const midi::Event& b) { return a.timeUs < b.timeUs; });
    const Rendered withStems = play(Synth::Output::MixAndChannelStems, events, 4.0);
    const Rendered mix = play(Synth::Output::Mix, events, 4.0);
    EXPECT_LT(differenceDb(mix.mix, withStems.mix), -80.0);
    EXPECT_GT(energy(withStems.stems[2], at(1.6), at(4.0)), 0.0);
}

TEST(Synth, RendersAtTheNearestRateItSupports)
{
    EXPECT_EQ(nearestSynthRate(44100), 44100);
    EXPECT_EQ(nearestSynthRate(8000), 8000);
    EXPECT_EQ(nearestSynthRate(192000), 96000);
    EXPECT_EQ(nearestSynthRate(4000), 8000);
    // The rates are those FluidSynth takes: it is not asked (it may not be
    // installed), so the range it reports must be the one written down.
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 delete_fluid_settings);
    double lowest = 0, highest = 0;
    ASSERT_EQ(fluid_settings_getnum_range(settings.get(), "synth.sample-rate", &lowest, &highest), FLUID_OK);
    EXPECT_EQ(lowest, kLowestSynthRate);
    EXPECT_EQ(highest, kHighestSynthRate);
}

}
}
