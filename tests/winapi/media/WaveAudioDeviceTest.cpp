// Recording a MIDI file through the wave-audio device, in each format.

#include "tests/winapi/media/PlayerKit.h"

#include "codec/OutputFormats.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/FileSizeLimit.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"
#include "winapi/media/Devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace velmora::media::test {
namespace {

namespace fs = std::filesystem;
using codec::test::decodeMp3;

struct Format {
    int templateNumber;
    long rate;
    int channels;
    int kbps;
    bool converting;  // a converting card renders at engine::conversionCardRate, not 48 kHz
};

int cardRate(const Format& f)
{
    return f.converting ? engine::conversionCardRate(static_cast<int>(f.rate)) : engine::kSampleRate;
}

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.templateNumber << ".wav, card at " << cardRate(f) << " Hz";
}

class WaveAudioDeviceFormats : public ::testing::TestWithParam<Format> { };

// An ocarina (nearly a sine in the small test SoundFont) holding A4 while the recorder records it: the saved file has the
// template's format, the exact recorded length, and the note's pitch, whether the card renders at 48 kHz and the
// recorder resamples or the card renders at a converting card's rate (the recording's own, or twice it).
TEST_P(WaveAudioDeviceFormats, RecordsWhatTheSynthesizerPlaysInTheTemplatesFormat)
{
    const Format format = GetParam();
    PlayerKit kit(cardRate(format));
    const auto dir = velmora::test::scratchDir();
    TMediaPlayer midi(nullptr, *kit.card);
    kit.open(writeOneNoteSong(dir, 79, 69, 2.0), &midi);
    kit.open(templateFile(format.templateNumber));
    kit.player->StartRecording();
    midi.Play();
    kit.run(2.5);
    kit.player->Stop();
    const int recordedMs = kit.player->Length();
    // The card's time is sound time at its own rate: 2.5 s run, give or take a block.
    EXPECT_NEAR(recordedMs, 2500, 1000.0 * engine::kBlockFrames / kit.card->sampleRate() + 1);
    const auto out = dir / "a4.mp3";
    kit.player->FileName = QString::fromStdString(out.string());
    kit.player->Save();

    const auto audio = decodeMp3(out);
    EXPECT_EQ(audio.rate, format.rate);
    EXPECT_EQ(audio.channels, format.channels);
    EXPECT_NEAR(1000.0 * double(audio.frames()) / double(audio.rate), recordedMs, 1.0);
    const auto frames = codec::test::scanFrames(codec::test::readFile(out));
    ASSERT_GT(frames.size(), 2u);
    EXPECT_EQ(frames[1].bitrateKbps, format.kbps);
    EXPECT_GT(codec::test::toneAmplitude(audio, 0, 440.0), 0.01) << "not silent";
    EXPECT_NEAR(codec::test::peakFrequency(audio, 0, 300, 600), 440.0, 3.0);
}

// 256 notes at velocity 127 on all 16 channels at the full MIDI level: the
// synthesizer's sum reaches several times full scale; the card's output
// stage keeps the decoded MP3 at or below -1 dBTP in every format.
class DensestChord : public ::testing::TestWithParam<int> { };

TEST_P(DensestChord, AtFullLevelDecodesUnderTheCeilingInEveryFormat)
{
    std::vector<midi::Event> events;
    for (int channel = 0; channel < 16; ++channel) {
        events.push_back(engine::test::channelEvent(0, std::uint8_t(0xC0 | channel), std::uint8_t(channel * 8)));
        for (int k = 0; k < 16; ++k)
            events.push_back(
                engine::test::channelEvent(0, std::uint8_t(0x90 | channel), std::uint8_t(36 + 3 * k), 127));
    }
    for (int channel = 0; channel < 16; ++channel)
        for (int k = 0; k < 16; ++k)
            events.push_back(
                engine::test::channelEvent(1500000, std::uint8_t(0x80 | channel), std::uint8_t(36 + 3 * k)));

    if (!fs::exists(templateFile(GetParam()).toStdString()))
        GTEST_SKIP() << "no template built for format " << GetParam();
    PlayerKit kit;
    kit.card->setMidiLevel(0xFFFFFFFFu);
    kit.open(templateFile(GetParam()));
    kit.player->StartRecording();
    kit.card->sequencer().load(engine::test::makeSong(std::move(events), 2000000));
    kit.card->sequencer().play();
    kit.run(2.5);
    kit.player->Stop();
    const auto out = velmora::test::scratchDir() / "chord.mp3";
    kit.player->FileName = QString::fromStdString(out.string());
    kit.player->Save();

    const auto audio = decodeMp3(out);
    const double peak = codec::test::truePeakDb(audio);
    EXPECT_GT(peak, -6.0) << "the chord is loud";
    EXPECT_LE(peak, -1.0);
    std::printf("format %d: decoded true peak %.2f dBTP\n", GetParam(), peak);
}

INSTANTIATE_TEST_SUITE_P(Formats, DensestChord, ::testing::Range(1, int(codec::kOutputFormats.size()) + 1));

INSTANTIATE_TEST_SUITE_P(Templates, WaveAudioDeviceFormats,
                         ::testing::Values(Format{1, 24000, 2, 56, false}, Format{2, 16000, 2, 56, false},
                                           Format{3, 16000, 2, 32, false}, Format{4, 24000, 1, 32, false},
                                           Format{1, 24000, 2, 56, true}, Format{2, 16000, 2, 56, true},
                                           Format{4, 24000, 1, 32, true}));

TEST(WaveAudioDevice, PausedTimeIsLeftOutOfTheRecording)
{
    PlayerKit kit;
    kit.open(templateFile(1));
    kit.player->StartRecording();
    kit.run(1.0);
    kit.player->Pause();
    kit.run(1.0);
    kit.player->Resume();
    kit.run(0.5);
    kit.player->Stop();
    kit.run(0.5);
    EXPECT_NEAR(kit.player->Length(), 1500, 11);
    const auto out = velmora::test::scratchDir() / "paused.mp3";
    kit.player->FileName = QString::fromStdString(out.string());
    kit.player->Save();
    EXPECT_NEAR(1000.0 * double(decodeMp3(out).frames()) / 24000.0, kit.player->Length(), 1.0);
}

TEST(WaveAudioDevice, AFailedSaveNamesTheFileAndKeepsTheRecordingForAnotherSave)
{
    PlayerKit kit;
    kit.open(templateFile(3));
    kit.player->StartRecording();
    kit.run(1.0);
    kit.player->Stop();
    const auto dir = velmora::test::scratchDir();
    const auto bad = dir / "gone" / "x.mp3";
    kit.player->FileName = QString::fromStdString(bad.string());
    try {
        kit.player->Save();
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EMCIDeviceError& error) {
        EXPECT_TRUE(QString(error.what()).contains(QString::fromStdString(bad.string()))) << error.what();
        EXPECT_TRUE(QString(error.what()).contains("No such file or directory")) << error.what();
    }
    EXPECT_TRUE(fs::is_empty(dir));
    const auto good = dir / "x.mp3";
    kit.player->FileName = QString::fromStdString(good.string());
    kit.player->Save();
    EXPECT_NEAR(1000.0 * double(decodeMp3(good).frames()) / 16000.0, kit.player->Length(), 1.0);
}

// The spool can hold a fraction of a second; the device goes at a different
// moment of its encoder thread's fault each round: before it, while it is
// reported, after it. Each fault is reported at most once, and once for a
// device that lived past it; the encoder thread is joined before anything
// it reports through goes (the sanitizer builds check the accesses).
TEST(WaveAudioDevice, GoesSafelyWhileItsEncoderReportsAFault)
{
    PlayerKit kit;
    const codec::test::FileSizeLimit limit(3000);
    for (int round = 0; round < 24; ++round) {
        std::atomic<int> faults{0};
        {
            auto device = OpenDevice(*kit.card, templateFile(1));
            device->setFaultHandler([&](const QString&) { ++faults; });
            device->record();
            kit.run(0.05 * round);
            // The last rounds outlive the fault: a second of sound is more
            // than the spool takes.
            for (int waited = 0; round >= 20 && faults == 0 && waited < 5000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_LE(faults.load(), 1) << "round " << round;
        if (round >= 20) {
            EXPECT_EQ(faults.load(), 1) << "round " << round;
        }
    }
}

}
}
