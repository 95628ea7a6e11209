// Every MIDI file of tests/midi, real and broken, through the devices as the
// window drives them: the recorder opens a template and records, the MIDI
// player opens the file and plays it to its end notification, the recorder
// stops and saves. A file either converts to an MP3 of the song's length or
// is refused at Open with a message naming the file; none hangs or plays on.

#include "tests/evidence/EvidenceKit.h"

#include "engine/Sequencer.h"
#include "midi/MidiFile.h"
#include "midi/SongEnd.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>

namespace velmora::evidence {
namespace {

struct CorpusFile {
    const char* file;
    std::optional<double> lengthMs;  // empty: Open must refuse it
    const char* fault;               // in the refusal's message
};

// Lengths as the MIDI reader gives them (its corpus test pins them): the
// format-2 file plays its two sequences one after the other (9 s), and the
// stray system bytes of test-illegal-message-all.mid are skipped, keeping
// its 4 s scale. Songs that sound no note are refused rather than recorded
// as silence.
const CorpusFile kCorpus[] = {
    {"real/fluidsynth__1424.mid", 156.250, ""},
    {"real/fluidsynth__ⓉⒺⓈⓉ.mid", 2400.0, ""},
    {"real/jazzsoft__test-2-tracks-type-2.mid", 9000.0, ""},
    {"real/jazzsoft__test-all-gm-percussion.mid", 137250.0, ""},
    {"real/jazzsoft__test-c-major-scale.mid", 4000.0, ""},
    {"real/jazzsoft__test-karaoke-kar.mid", 10600.005, ""},
    {"real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid", 6000.0, ""},
    {"real/mutopia__the-entertainer.mid", 252916.565, ""},
    {"real/openjdk__MidiSMPTE_30fps.mid", 12011.944, ""},
    {"real/tonejs__bach_846.mid", 225558.424, ""},
    {"real/tonejs__bartok_concerto_for_orchestra_1.mid", 530491.743, ""},
    {"real/tonejs__debussy_passepied.mid", 216529.042, ""},
    {"malformed/fluidsynth__èmpty.mid", std::nullopt, "no notes to play"},
    {"malformed/jazzsoft__test-corrupt-file-extra-byte.mid", 4000.0, ""},
    {"malformed/jazzsoft__test-corrupt-file-missing-byte.mid", 4000.0, ""},
    {"malformed/jazzsoft__test-empty-file.mid", std::nullopt, "the file is empty"},
    {"malformed/jazzsoft__test-empty.mid", std::nullopt, "no notes to play"},
    {"malformed/jazzsoft__test-illegal-message-all.mid", 4000.0, ""},
    {"malformed/jazzsoft__test-non-midi-track.mid", 4000.0, ""},
    {"malformed/jazzsoft__test-not-a-midi-file.mid", std::nullopt, "not a MIDI file"},
    {"malformed/jazzsoft__test-running-status-metaevent.mid", 4000.0, ""},
    {"malformed/jazzsoft__test-running-status-sysex.mid", 4000.0, ""},
    {"malformed/midly__SysExTest.mid", std::nullopt, "no notes to play"},
    {"malformed/songwrite__son_chant_velocity-0xCC.mid", 2133.333, ""},
};

// The four formats of the window's choice, in its order.
struct Format {
    long rate;
    int channels;
};
constexpr Format kFormats[] = {{24000, 2}, {16000, 2}, {16000, 2}, {24000, 1}};

// After the song's length its tail plays until the mix has been quiet for a
// moment (3 s for a song that ends at its last sound, long before its
// End-of-Track), at most the longest tail; the recorder takes whole blocks,
// and at most one more before the end notification stops it.
double minTailMs(const midi::SongInfo& song)
{
    return engine::Sequencer::tailQuietUs(song) / 1000.0;
}
double maxOverMs(const midi::SongInfo& song)
{
    return engine::Sequencer::maxTailUs(song) / 1000.0 + 2 * kBlockMs + 1;
}
// Sound rendered past a song's length before it counts as playing forever.
constexpr double kEndMarginSeconds = (engine::Sequencer::kMaxTailUs + midi::kCutTailUs) / 1e6 + 2.0;

class CorpusRun : public ::testing::TestWithParam<std::size_t> { };

TEST_P(CorpusRun, ConvertsToTheSongsLengthOrIsRefusedAtOpenByName)
{
    const CorpusFile& c = kCorpus[GetParam()];
    const int format = static_cast<int>(GetParam() % 4);
    const auto midi = velmora::test::midiFile(c.file);
    const auto target = velmora::test::scratchDir() / "out.mp3";
    const auto started = std::chrono::steady_clock::now();

    PlayerRig rig;
    rig.recorder->FileName = templateFile(format);
    rig.recorder->Open();
    rig.recorder->FileName = QString::fromStdString(target.string());
    rig.recorder->StartRecording();
    // Nothing is recorded while the MIDI file opens.
    rig.recorder->Pause();
    rig.player->FileName = QString::fromStdString(midi.string());
    if (!c.lengthMs) {
        try {
            rig.player->Open();
            FAIL() << "Open accepted a file that must be refused";
        } catch (const media::EMCIDeviceError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(midi.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
        EXPECT_FALSE(rig.player->HasDevice());
        return;
    }
    rig.player->Open();
    EXPECT_NEAR(rig.player->Length(), *c.lengthMs, 1.0);
    rig.recorder->Resume();
    rig.player->SetNotify(true);
    rig.player->Play();

    ASSERT_TRUE(rig.playToEnd(*c.lengthMs / 1000.0 + kEndMarginSeconds))
        << "no end notification within the song's length and " << kEndMarginSeconds << " s";
    EXPECT_EQ(rig.player->NotifyValue, media::nvSuccessful);
    EXPECT_EQ(rig.player->Mode(), media::mpStopped);
    rig.recorder->Stop();
    rig.recorder->Save();
    const double renderedSeconds = rig.audioSeconds();

    const Mp3Length decoded = measureMp3(target);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.rate, kFormats[format].rate);
    EXPECT_EQ(decoded.channels, kFormats[format].channels);
    const midi::SongInfo song = midi::readSongInfo(midi);
    EXPECT_GE(decoded.ms(), *c.lengthMs + minTailMs(song) - 1.0);
    EXPECT_LE(decoded.ms(), *c.lengthMs + maxOverMs(song));
    // Recorded at the full MIDI level, nothing goes over the ceiling.
    EXPECT_LE(decoded.truePeakDb, -1.0);

    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %.1f s of sound in %.2f s (%.0fx real time), format %d, decoded %.1f ms (tail %.0f ms), "
                "true peak %.2f dBTP\n",
                c.file, renderedSeconds, wallSeconds, renderedSeconds / wallSeconds, format + 1, decoded.ms(),
                decoded.ms() - *c.lengthMs, decoded.truePeakDb);
}

INSTANTIATE_TEST_SUITE_P(MidiCorpus, CorpusRun, ::testing::Range<std::size_t>(0, std::size(kCorpus)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = kCorpus[info.param].file;
                             name = name.substr(name.find("__") + 2);
                             name = name.substr(0, name.rfind('.'));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return std::to_string(info.param) + "_" + name;
                         });

}
}
