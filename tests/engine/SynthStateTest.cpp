// What the synthesizer starts each song from: the controller values a loop
// puts back where a song had set none, and the reverb and chorus levels a
// conversion asked for, kept through the reset every song load makes.

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include "engine/Synth.h"
#include "midi/arrange/LoopRestore.h"

namespace velmora::engine::test {
namespace {

TEST(SynthState, ResetControllerValuesAreTheSynthesizers)
{
    Synth synth;
    // Move every controller away first, so the values are the reset's.
    for (int c = 0; c < 120; ++c)
        if (midi::isRestorableController(c))
            fluid_synth_cc(synth.handle(), 3, c, 1);
    synth.resetAll();
    for (int c = 0; c < 128; ++c) {
        if (!midi::isRestorableController(c) || c == 0 || c == 32)
            continue;  // bank select is held apart by FluidSynth's drum channels
        int value = -1;
        ASSERT_EQ(fluid_synth_get_cc(synth.handle(), 3, c, &value), FLUID_OK);
        EXPECT_EQ(value, midi::kResetControllerValues[c]) << "controller " << c;
    }
}

TEST(SynthState, EffectLevelsScaleTheUsualLevelsAndOutlastAReset)
{
    const auto levels = [](const Synth& synth) {
        double reverb = -1, chorus = -1;
        fluid_synth_get_reverb_group_level(synth.handle(), 0, &reverb);
        fluid_synth_get_chorus_group_level(synth.handle(), 0, &chorus);
        return std::pair(reverb, chorus);
    };
    const Synth usual;
    const auto [reverb, chorus] = levels(usual);
    ASSERT_GT(reverb, 0.0);
    ASSERT_GT(chorus, 0.0);

    Synth scaled(Synth::kDefaultGain, kSampleRate, Synth::Output::Mix, EffectLevels{0.5, 0.0});
    scaled.resetAll();
    EXPECT_DOUBLE_EQ(levels(scaled).first, reverb * 0.5);
    EXPECT_DOUBLE_EQ(levels(scaled).second, 0.0);

    // With stems every channel's own units follow.
    Synth stems(Synth::kDefaultGain, kSampleRate, Synth::Output::MixAndChannelStems, EffectLevels{0.25, {}});
    for (int group = 0; group < Synth::kStemChannels; ++group) {
        double level = -1;
        fluid_synth_get_reverb_group_level(stems.handle(), group, &level);
        EXPECT_DOUBLE_EQ(level, reverb * 0.25) << "group " << group;
        fluid_synth_get_chorus_group_level(stems.handle(), group, &level);
        EXPECT_DOUBLE_EQ(level, chorus) << "group " << group;
    }
}

}
}
