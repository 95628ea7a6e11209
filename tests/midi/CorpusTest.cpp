// The corpus of real and broken files in tests/midi: every real file reads with
// the length its tempo map gives; every broken one has a pinned outcome.

#include "midi/MidiFile.h"
#include "tests/midi/SongChecks.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace velmora::midi {
namespace {

struct CorpusCase {
    const char* file;
    std::optional<double> lengthMs;  // empty: must be refused
    int channelMessages;             // or, when refused, unused
    const char* fault;               // expected in the message when refused
    // Set when End-of-Track comes long after the last sound: its time.
    // The song then ends at its last sound, lengthMs.
    std::optional<double> endOfTrackMs = std::nullopt;
};

void PrintTo(const CorpusCase& c, std::ostream* os)
{
    *os << c.file;
}

std::size_t countChannelMessages(const Song& song)
{
    return std::count_if(song.events.begin(), song.events.end(),
                         [](const Event& e) { return e.status >= 0x80 && e.status <= 0xEF; });
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> { };

// Lengths are the exact time of the last event (End-of-Track included)
// worked out from each file's tempo map independently of this reader; for
// the two files whose End-of-Track comes minutes after their last note,
// that is the time of End-of-Track, and the song ends at the last note-off.
TEST_P(CorpusTest, ReadsWithPinnedOutcome)
{
    const auto& c = GetParam();
    const auto path = velmora::test::midiFile(c.file);
    if (!c.lengthMs) {
        try {
            readMidiFile(path);
            FAIL() << "accepted a file that must be refused";
        } catch (const MidiFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
        return;
    }
    const Song song = readMidiFile(path);
    EXPECT_NEAR(song.lengthUs / 1000.0, *c.lengthMs, 1.0);
    ASSERT_EQ(song.cut.has_value(), c.endOfTrackMs.has_value());
    if (song.cut) {
        EXPECT_EQ(song.cut->reason, SongCut::Reason::LateEndOfTrack);
        EXPECT_NEAR(song.cut->endOfTrackUs / 1000.0, *c.endOfTrackMs, 1.0);
        EXPECT_EQ(song.cut->lengthUs, song.lengthUs);
    }
    EXPECT_EQ(countChannelMessages(song), static_cast<std::size_t>(c.channelMessages));
    test::expectWellFormed(song);
}

INSTANTIATE_TEST_SUITE_P(
    Real, CorpusTest,
    ::testing::Values(CorpusCase{"real/fluidsynth__1424.mid", 156.250, 3, ""},
                      CorpusCase{"real/handmade__one-note-no-length.mid", 0.0, 2, ""},
                      CorpusCase{"real/fluidsynth__ⓉⒺⓈⓉ.mid", 2400.0, 16, ""},
                      // Format 2: the two 4.5 s scales play one after the other.
                      CorpusCase{"real/jazzsoft__test-2-tracks-type-2.mid", 9000.0, 32, ""},
                      CorpusCase{"real/jazzsoft__test-all-gm-percussion.mid", 137250.0, 366, ""},
                      CorpusCase{"real/jazzsoft__test-c-major-scale.mid", 4000.0, 16, ""},
                      CorpusCase{"real/jazzsoft__test-karaoke-kar.mid", 10600.005, 59, ""},
                      CorpusCase{"real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid", 6000.0, 16, ""},
                      // End-of-Track a half note after the last note ends the song there.
                      CorpusCase{"real/jazzsoft__test-track-length.mid", 1500.0, 2, ""},
                      CorpusCase{"real/mutopia__the-entertainer.mid", 252916.565, 5268, ""},
                      CorpusCase{"real/openjdk__MidiSMPTE_30fps.mid", 12011.944, 24, ""},
                      CorpusCase{"real/tonejs__bach_846.mid", 225558.424, 2761, "", 296669.528},
                      CorpusCase{"real/tonejs__bartok_concerto_for_orchestra_1.mid", 530491.743, 68200, ""},
                      CorpusCase{"real/tonejs__debussy_passepied.mid", 216529.042, 4530, "", 416756.056}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, CorpusTest,
    ::testing::Values(
        // A header announcing a track the file does not hold: an empty song,
        // like a file whose only track holds just End-of-Track.
        CorpusCase{"malformed/fluidsynth__èmpty.mid", 0.0, 0, ""},
        CorpusCase{"malformed/jazzsoft__test-empty.mid", 0.0, 0, ""},
        CorpusCase{"malformed/jazzsoft__test-corrupt-file-extra-byte.mid", 4000.0, 16, ""},
        // Cut inside End-of-Track: the notes before it are all there.
        CorpusCase{"malformed/jazzsoft__test-corrupt-file-missing-byte.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-empty-file.mid", std::nullopt, 0, "the file is empty"},
        // The stray system bytes are skipped and the scale after them kept.
        CorpusCase{"malformed/jazzsoft__test-illegal-message-all.mid", 4000.0, 16, ""},
        // One stray system common or real-time byte (with its data bytes)
        // as an event of its own: the scale plays in time.
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f1-xx.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f2-xx-xx.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f3-xx.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f4.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f5.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f6.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f8.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-f9.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-fa.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-fb.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-fc.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-fd.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-illegal-message-fe.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-non-midi-track.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-not-a-midi-file.mid", std::nullopt, 0, "not a MIDI file"},
        CorpusCase{"malformed/jazzsoft__test-running-status-metaevent.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/jazzsoft__test-running-status-sysex.mid", 4000.0, 16, ""},
        CorpusCase{"malformed/midly__SysExTest.mid", 0.0, 0, ""},
        CorpusCase{"malformed/songwrite__son_chant_velocity-0xCC.mid", 2133.333, 16, ""},
        // Its volume and expression of 0x80 are left out: 11 of 13 messages.
        CorpusCase{"malformed/handmade__volume-0x80.mid", 2000.0, 11, ""}));

TEST(CorpusContent, KeepsSysexPayloadsWithoutFramingBytes)
{
    const Song gs = readMidiFile(velmora::test::midiFile("real/fluidsynth__ⓉⒺⓈⓉ.mid"));
    ASSERT_EQ(gs.sysex.size(), 1u);
    EXPECT_EQ(gs.sysex[0], (std::vector<std::uint8_t>{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}));
    ASSERT_FALSE(gs.events.empty());
    EXPECT_EQ(gs.events[0].status, 0xF0);  // the reset comes before the first note

    const Song tracks = readMidiFile(velmora::test::midiFile("malformed/midly__SysExTest.mid"));
    // The third message (F0 01 F7) is empty and not passed on.
    ASSERT_EQ(tracks.sysex.size(), 2u);
    EXPECT_EQ(tracks.sysex[0].size(), 0x24u - 1);
    EXPECT_EQ(tracks.sysex[1].size(), 0x100u - 1);
    EXPECT_EQ(tracks.sysex[1].back(), 0x61);
}

TEST(CorpusContent, MasksDataBytesAboveSevenBits)
{
    const Song song = readMidiFile(velmora::test::midiFile("malformed/songwrite__son_chant_velocity-0xCC.mid"));
    int notes = 0;
    for (const auto& e : song.events) {
        if ((e.status & 0xF0) == 0x90) {
            EXPECT_EQ(e.data2, 0xCC & 0x7F);
            ++notes;
        }
    }
    EXPECT_EQ(notes, 6);
}

TEST(CorpusContent, RunningStatusResumesAfterMetaAndSysex)
{
    for (const char* file : {"malformed/jazzsoft__test-running-status-metaevent.mid",
                             "malformed/jazzsoft__test-running-status-sysex.mid"}) {
        SCOPED_TRACE(file);
        const Song song = readMidiFile(velmora::test::midiFile(file));
        const std::vector<int> scale = {0x3C, 0x3E, 0x40, 0x41, 0x43, 0x45, 0x47, 0x48};
        std::vector<int> keys;
        for (const auto& e : song.events)
            if (e.status == 0x90 && e.data2 > 0)
                keys.push_back(e.data1);
        EXPECT_EQ(keys, scale);
    }
}

TEST(CorpusContent, OpensFilesWithNonAsciiNames)
{
    const std::string utf8Name = "real/fluidsynth__\u24C9\u24BA\u24C8\u24C9.mid";
    EXPECT_EQ(readMidiFile(velmora::test::midiFile(utf8Name)).lengthUs, 2'400'000);
    EXPECT_EQ(readMidiFile(velmora::test::midiFile("malformed/fluidsynth__\u00E8mpty.mid")).lengthUs, 0);
}

}
}
