// The "Record Volume" slider on the real window sets how loud recordings are.

#include "tests/app/RunTestKit.h"

#include "platform/engine/MmSystem.h"
#include "tests/platform/codec/AudioCheck.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace velmora::app::test {
namespace {

double rms(const codec::test::Decoded& audio)
{
    double sum = 0;
    for (float s : audio.samples)
        sum += double(s) * s;
    return audio.samples.empty() ? 0 : std::sqrt(sum / double(audio.samples.size()));
}

TEST(RecordVolume, StartsAtFiftyAndTheSliderSetsTheLevel)
{
    RunTestKit kit;
    EXPECT_EQ(kit.form->VolumeControl1->MidiVolume(), 50);
    EXPECT_EQ(kit.card->midiLevel(), 0x32003200u);
    EXPECT_EQ(kit.form->VolumeControl1->Interval(), 500);
    // The poll puts the vertical bar at 255 - 50.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit.form->TrackBar1->Position() == 205; }, 5000));

    kit.form->TrackBar1->SetPosition(0);  // dragged to the top
    EXPECT_EQ(kit.card->midiLevel(), 0xFF00FF00u);
    engine::DWORD level = 0;
    engine::MmSystem(kit.levels).midiOutGetVolume(0, &level);
    EXPECT_EQ(level, 0xFF00FF00u);
    kit.form->TrackBar1->SetPosition(255);  // to the bottom
    EXPECT_EQ(kit.card->midiLevel(), 0u);
}

TEST(RecordVolume, RecordingsFollowTheLevel)
{
    // The same file recorded at level 50 and at 255 differs by the ratio of
    // the two levels (the level is a linear gain).
    double loudness[2] = {};
    const int levels[2] = {50, 255};
    for (int i = 0; i < 2; ++i) {
        RunTestKit kit;
        kit.form->VolumeControl1->SetMidiVolume(static_cast<std::uint8_t>(levels[i]));
        const QString out = kit.target("level.mp3");
        kit.add({kit.midi("real/jazzsoft__test-c-major-scale.mid")}, out);
        kit.convert();
        loudness[i] = rms(codec::test::decodeMp3(out.toStdString()));
    }
    ASSERT_GT(loudness[0], 0.001);
    EXPECT_NEAR(loudness[1] / loudness[0], 255.0 / 50.0, 0.03 * 255.0 / 50.0);
}

}
}
