// The "Record Volume" slider on the real window sets how loud recordings are.

#include "tests/app/RunTestKit.h"

#include "tests/codec/AudioCheck.h"
#include "winapi/mmsystem/MmSystem.h"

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
    mmsystem::DWORD level = 0;
    mmsystem::MmSystem(kit.levels).midiOutGetVolume(0, &level);
    EXPECT_EQ(level, 0xFF00FF00u);
    kit.form->TrackBar1->SetPosition(255);  // to the bottom
    EXPECT_EQ(kit.card->midiLevel(), 0u);
}

TEST(RecordVolume, RecordingsFollowTheLevelUntilTheLimiterHoldsTheCeiling)
{
    // The same file recorded at three levels: below the limiter's ceiling
    // the level is a linear gain (8 vs 32 is 4 times louder); at the top
    // the peaks are held at -1 dBTP, still louder than at 32.
    struct Take {
        double rms;
        double truePeakDb;
    };
    const int levels[3] = {8, 32, 255};
    Take takes[3] = {};
    for (int i = 0; i < 3; ++i) {
        RunTestKit kit;
        kit.form->VolumeControl1->SetMidiVolume(static_cast<std::uint8_t>(levels[i]));
        const QString out = kit.target("level.mp3");
        kit.add({kit.midi("real/jazzsoft__test-c-major-scale.mid")}, out);
        kit.convert();
        const auto audio = codec::test::decodeMp3(out.toStdString());
        takes[i] = {rms(audio), codec::test::truePeakDb(audio)};
    }
    ASSERT_GT(takes[0].rms, 0.001);
    EXPECT_LT(takes[1].truePeakDb, -4.0) << "the limiter stays out of the middle level";
    EXPECT_NEAR(takes[1].rms / takes[0].rms, 4.0, 0.03 * 4.0);
    EXPECT_GT(takes[2].rms, 1.5 * takes[1].rms);
    EXPECT_LE(takes[2].truePeakDb, -1.0);
}

}
}
