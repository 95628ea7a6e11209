// MIDI and wave levels, and the level functions over the device table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "tests/engine/EngineTestKit.h"
#include "winapi/mmsystem/LevelDevices.h"
#include "winapi/mmsystem/MmSystem.h"

namespace velmora::mmsystem::test {
namespace {

using namespace velmora::engine;
using namespace velmora::engine::test;

std::shared_ptr<const midi::Song> chord()
{
    return makeSong({channelEvent(0, 0x90, 60, 100), channelEvent(0, 0x90, 64, 100), channelEvent(150000, 0x80, 60, 0),
                     channelEvent(150000, 0x80, 64, 0)},
                    200000);
}

// The mix recorded while playing the chord at a MIDI level set first, and
// what a system output got at a wave level.
struct Take {
    RecordingSink mix;
    RecordingSink speaker;
};

Take play(std::uint32_t midiLevel, std::uint32_t waveLevel)
{
    ManualCard m;
    Take take;
    struct Forward : FrameSink {
        RecordingSink* to;
        void writeFrames(const float* f, std::size_t n) override { to->writeFrames(f, n); }
    };
    auto speaker = std::make_unique<Forward>();
    speaker->to = &take.speaker;
    m.card->setSystemOutput(std::move(speaker));
    m.card->setMidiLevel(midiLevel);
    m.card->setWaveLevel(waveLevel);
    m.card->mixInput().attach(&take.mix);
    m.sequencer().load(chord());
    m.sequencer().play();
    m.clock->advanceBlocks(60);
    m.card->mixInput().attach(nullptr);
    m.card->setSystemOutput(nullptr);
    return take;
}

void expectScaled(const std::vector<float>& got, const std::vector<float>& full, int channel, float factor)
{
    ASSERT_EQ(got.size(), full.size());
    for (std::size_t i = channel; i < got.size(); i += 2)
        ASSERT_NEAR(got[i], full[i] * factor, 1e-6f) << "channel " << channel << " frame " << i / 2;
}

// The speakers get the card's output as it leaves the limiter, later than a
// recorder by the look-ahead. Both lined up, over the frames both got.
void expectSpeakersHear(const Take& take, int channel, float factor)
{
    const std::size_t lag = 2 * ManualCard().card->outputLatencyFrames();
    const std::vector<float>& speaker = take.speaker.samples;
    ASSERT_GT(speaker.size(), lag);
    const std::vector<float> heard(speaker.begin() + lag, speaker.end());
    const std::vector<float> recorded(take.mix.samples.begin(), take.mix.samples.begin() + heard.size());
    expectScaled(heard, recorded, channel, factor);
}

// Levels up to half: the chord stays under the limiter's ceiling, so the
// level is a plain multiply.
TEST(Levels, MidiLevelScalesEachChannelOfTheRecordedMix)
{
    const Take half = play(0x80008000u, 0xFFFFFFFFu);
    ASSERT_GT(half.mix.peak(0), 0.02f);
    ASSERT_GT(half.mix.peak(1), 0.02f);

    struct Row {
        std::uint32_t level;
        float left, right;
    };
    for (const Row row : {Row{0x00008000u, 1.0f, 0.0f}, Row{0x80000000u, 0.0f, 1.0f},
                          Row{0x40008000u, 1.0f, 16384.0f / 32768}, Row{0x00000000u, 0.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.level);
        const Take take = play(row.level, 0xFFFFFFFFu);
        expectScaled(take.mix.samples, half.mix.samples, 0, row.left);
        expectScaled(take.mix.samples, half.mix.samples, 1, row.right);
        // The speakers hear the mix as recorded.
        expectSpeakersHear(take, 0, 1.0f);
        expectSpeakersHear(take, 1, 1.0f);
    }
}

TEST(Levels, WaveLevelScalesOnlyTheSpeakers)
{
    const Take full = play(0xFFFFFFFFu, 0xFFFFFFFFu);
    const Take take = play(0xFFFFFFFFu, 0x00008000u);
    EXPECT_EQ(take.mix.samples, full.mix.samples);
    expectSpeakersHear(take, 0, 32768.0f / 65535);
    expectSpeakersHear(take, 1, 0.0f);
}

TEST(LevelFunctions, ACardsTableHasItsSynthesizerAndSpeakerMix)
{
    ManualCard m;
    ManualCard other;
    CardLevelDevices levels(*m.card);
    MmSystem mm(levels);

    EXPECT_EQ(mm.auxGetNumDevs(), 0u);
    EXPECT_EQ(mm.waveOutGetNumDevs(), 1u);
    EXPECT_EQ(mm.midiOutGetNumDevs(), 1u);

    MIDIOUTCAPSA midi{};
    ASSERT_EQ(mm.midiOutGetDevCapsA(0, &midi, sizeof midi), MMSYSERR_NOERROR);
    EXPECT_STREQ(midi.szPname, "Velmora Synthesizer");
    EXPECT_EQ(midi.dwSupport, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME);
    WAVEOUTCAPSA wave{};
    ASSERT_EQ(mm.waveOutGetDevCapsA(0, &wave, sizeof wave), MMSYSERR_NOERROR);
    EXPECT_EQ(wave.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
    AUXCAPSA aux{};
    EXPECT_EQ(mm.auxGetDevCapsA(0, &aux, sizeof aux), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm.midiOutGetDevCapsA(1, &midi, sizeof midi), MMSYSERR_BADDEVICEID);

    DWORD level = 0;
    ASSERT_EQ(mm.midiOutGetVolume(0, &level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, 0xFFFFFFFFu);
    ASSERT_EQ(mm.midiOutSetVolume(0, 0x1234ABCDu), MMSYSERR_NOERROR);
    EXPECT_EQ(m.card->midiLevel(), 0x1234ABCDu);
    ASSERT_EQ(mm.waveOutSetVolume(0, 0x00FF00FFu), MMSYSERR_NOERROR);
    ASSERT_EQ(mm.waveOutGetVolume(0, &level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, 0x00FF00FFu);
    EXPECT_EQ(m.card->midiLevel(), 0x1234ABCDu);
    EXPECT_EQ(mm.midiOutSetVolume(1, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mm.auxSetVolume(0, 0), MMSYSERR_BADDEVICEID);

    // A card beside it keeps its own levels.
    EXPECT_EQ(other.card->midiLevel(), 0xFFFFFFFFu);
    EXPECT_EQ(other.card->waveLevel(), 0xFFFFFFFFu);
}

// A table of two auxiliary lines, as a test of a mixer panel would install.
class FakeDevices final : public LevelDevices {
public:
    UINT count(LevelKind kind) const override { return kind == LevelKind::Aux ? 2 : 0; }
    LevelDeviceCaps caps(LevelKind, UINT id) const override
    {
        return {id == 0 ? "Line In" : "A name far longer than thirty-two characters", AUXCAPS_VOLUME};
    }
    DWORD level(LevelKind, UINT id) const override { return levels.at(id); }
    void setLevel(LevelKind, UINT id, DWORD level) override { levels[id] = level; }
    std::map<UINT, DWORD> levels{{0, 0}, {1, 0}};
};

TEST(LevelFunctions, AnyTableServesTheFunctions)
{
    FakeDevices fake;
    MmSystem mm(fake);
    EXPECT_EQ(mm.auxGetNumDevs(), 2u);
    EXPECT_EQ(mm.midiOutGetNumDevs(), 0u);
    ASSERT_EQ(mm.auxSetVolume(1, 0x8000FFFFu), MMSYSERR_NOERROR);
    EXPECT_EQ(fake.levels[1], 0x8000FFFFu);
    DWORD level = 0;
    ASSERT_EQ(mm.auxGetVolume(1, &level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, 0x8000FFFFu);
    EXPECT_EQ(mm.auxSetVolume(2, 0), MMSYSERR_BADDEVICEID);

    AUXCAPSA caps;
    std::memset(&caps, 0x55, sizeof caps);
    ASSERT_EQ(mm.auxGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(caps.szPname), 31u);  // cut, still terminated
    EXPECT_EQ(caps.dwSupport, AUXCAPS_VOLUME);

    // A short caller record is filled only as far as it goes.
    std::memset(&caps, 0x55, sizeof caps);
    ASSERT_EQ(mm.auxGetDevCapsA(0, &caps, 8), MMSYSERR_NOERROR);
    EXPECT_EQ(static_cast<unsigned char>(caps.szPname[0]), 0x55);
}

}
}
