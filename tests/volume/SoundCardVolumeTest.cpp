// TVolumeControl over the level devices of real sound cards, two side by
// side: each component sets the level of its own card only.

#include <gtest/gtest.h>

#include <memory>

#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "volume/Volumes.h"
#include "winapi/mmsystem/LevelDevices.h"

namespace velmora::volume::test {
namespace {

TEST(VolumeControlOnSoundCard, MidiVolumeSetsTheLevelOfItsOwnCard)
{
    engine::SoundCardOptions options;
    options.soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    engine::SoundCard card(std::make_unique<engine::ManualClock>(), options);
    engine::SoundCard other(std::make_unique<engine::ManualClock>(), options);
    mmsystem::CardLevelDevices levels(card);
    mmsystem::CardLevelDevices otherLevels(other);

    TVolumeControl control(nullptr, levels);
    TVolumeControl otherControl(nullptr, otherLevels);
    control.SetMidiVolume(50);
    otherControl.SetMidiVolume(100);
    EXPECT_EQ(card.midiLevel(), 0x32003200u);
    EXPECT_EQ(other.midiLevel(), 0x64006400u);
    EXPECT_EQ(card.waveLevel(), 0xFFFFFFFFu);
    EXPECT_EQ(control.WaveVolume(), 255);
    EXPECT_EQ(control.CDVolume(), 0);  // the card has no auxiliary device

    vcl::TTrackBar bar(nullptr);
    bar.SetOrientation(vcl::TTrackBarOrientation::trVertical);
    control.SetMidiTrackBar(&bar);
    EXPECT_EQ(bar.Position(), 205);
    EXPECT_EQ(card.midiLevel(), 0x32003200u);

    bar.SetPosition(0);
    EXPECT_EQ(card.midiLevel(), 0xFF00FF00u);
    EXPECT_EQ(control.MidiVolume(), 255);
    EXPECT_EQ(other.midiLevel(), 0x64006400u);
    EXPECT_EQ(otherControl.MidiVolume(), 100);
}

}
}
