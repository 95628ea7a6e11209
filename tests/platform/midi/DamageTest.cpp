// Damaged and hostile input: what is tolerated, and what is refused with a
// message that names the file and the fault.

#include "platform/midi/MidiFile.h"
#include "tests/platform/midi/SmfBytes.h"
#include "tests/platform/midi/SongChecks.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

namespace velmora::midi {
namespace {

using test::Bytes;
using test::smf;
using test::operator+;

// Starts with its own zero delta time, so it can be appended to any track body that ends on a
// whole event.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Turns the outcome into a string that can be compared. "(accepted)" lacks the file name prefix,
// so input that parses by mistake fails the check in NamesFileAndFault. Any other exception type
// escapes and fails the test as well.
std::string refusal(const Bytes& bytes)
{
    try {
        parseMidiFile(bytes, "fixture.mid");
    } catch (const MidiFileError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct RefusedCase {
    const char* what;
    Bytes bytes;
    const char* fault;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of a dump
// of its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesFileAndFault)
{
    const std::string message = refusal(GetParam().bytes);
    // rfind limited to position 0 matches only at the start, so the name must come first; the
    // fault may stand anywhere after it.
    EXPECT_EQ(message.rfind("fixture.mid: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().fault), std::string::npos) << message;
}

// A second, intact track after a damaged one: the damage is inside a
// complete chunk, not a file cut short.
Bytes damagedFirstTrack(const Bytes& body)
{
    return smf(1, 96, {body, Bytes{0x00, 0x90, 0x3C, 0x40} + kEndOfTrack});
}

// Default tempo, one tick per quarter note: each tick is 0.5 s.
Bytes songOfQuarters(std::uint32_t quarters)
{
    // Writes the delta as a variable-length number padded to four bytes, seven bits each, with the
    // top bit set on all but the last. 172801 becomes 80 8A C6 01. The value must stay below 2^28,
    // as the first byte is not masked. The delta belongs to the end-of-track event, so it alone
    // sets the song's length.
    Bytes track = {std::uint8_t(0x80 | (quarters >> 21)), std::uint8_t(0x80 | ((quarters >> 14) & 0x7F)),
                   std::uint8_t(0x80 | ((quarters >> 7) & 0x7F)), std::uint8_t(quarters & 0x7F), 0xFF, 0x2F, 0x00};
    return smf(0, 1, {track});
}

// Thousands of the longest deltas at the slowest tempo: ticks times tempo
// no longer fits 64 bits.
Bytes ticksBeyondAnyClock()
{
    // Sets the tempo to 16777215 microseconds per quarter note. Each delta in the loop is 2^28 - 1
    // ticks, so 4096 of them come to nearly 2^40 ticks, and the product with the tempo lies just
    // under 2^64, past the signed 64-bit maximum.
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4096; ++i)
        track = track + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40};
    return smf(0, 0x7FFF, {track});
}

// In a division with the top bit set, the high byte is the negated frame rate and the low byte the
// ticks per frame: 0xE404 is 28 frames with 4 ticks, 0xE700 is 25 frames with none. "text" and
// "tag only" differ in that the second has the right first four bytes, so it counts as cut short
// rather than foreign.
INSTANTIATE_TEST_SUITE_P(Header, RefusedTest, ::testing::Values(
    RefusedCase{"empty", {}, "the file is empty"},
    RefusedCase{"text", {'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}, "not a MIDI file (no MThd header)"},
    RefusedCase{"tag only", {'M', 'T', 'h', 'd'}, "the file ends inside the MThd header"},
    RefusedCase{"header cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}, "the file ends inside the MThd header"},
    RefusedCase{"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0}, "too short for a MIDI header"},
    RefusedCase{"zero division", test::header(0, 1, 0) + test::chunk("MTrk", kEndOfTrack), "time division is zero"},
    RefusedCase{"28 fps", test::header(0, 1, 0xE404), "unknown frame rate (28 frames per second)"},
    RefusedCase{"no ticks per frame", test::header(0, 1, 0xE700), "zero ticks per frame"},
    RefusedCase{"format 3", test::header(3, 1, 96), "unknown MIDI file format 3"},
    RefusedCase{"RIFF WAVE", test::riffChunk("RIFF", Bytes{'W', 'A', 'V', 'E'}), "a RIFF file of another kind"},
    RefusedCase{"RMID without data", test::riffChunk("RIFF", Bytes{'R', 'M', 'I', 'D'}
                    + test::riffChunk("LIST", Bytes(6, 0))), "holds no 'data' chunk"}));

// The byte positions in the messages count from the start of the file: 14 bytes of file header and
// 8 of chunk header put the track's first byte at 22, and a four-byte note before the cut delta
// moves the fault to 26. The 5-byte delta has the value zero, so it is refused for its length
// alone. The sysex declares 33554431 bytes but brings one. At 25 ticks per second, the longest
// delta lasts about 124 days.
INSTANTIATE_TEST_SUITE_P(Track, RefusedTest, ::testing::Values(
    RefusedCase{"5-byte delta", damagedFirstTrack({0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}),
                "track 1 is damaged: a variable-length number is longer than 4 bytes (at byte 22)"},
    RefusedCase{"5-byte meta length", damagedFirstTrack({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
                "longer than 4 bytes"},
    RefusedCase{"no status", damagedFirstTrack({0x00, 0x3C, 0x40}), "a data byte comes before any status byte"},
    RefusedCase{"delta cut by chunk end", damagedFirstTrack({0x00, 0x90, 0x3C, 0x40, 0x81}),
                "track 1 is damaged: the event runs past the end of the track (at byte 26)"},
    RefusedCase{"note cut by chunk end", damagedFirstTrack({0x00, 0x90, 0x3C}), "runs past the end of the track"},
    RefusedCase{"meta past chunk end", damagedFirstTrack({0x00, 0xFF, 0x01, 0x7F, 'a'}), "runs past the end of the track"},
    RefusedCase{"sysex of 32 MB", damagedFirstTrack({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01}),
                "runs past the end of the track"},
    RefusedCase{"a day and half a second", songOfQuarters(172801), "lasts longer than 24 hours"},
    RefusedCase{"months at 25 fps", smf(0, 0xE701, {Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}}),
                "lasts longer than 24 hours"},
    RefusedCase{"years at the slowest tempo",
                smf(0, 1, {Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}}),
                "lasts longer than 24 hours"},
    RefusedCase{"ticks beyond any clock", ticksBeyondAnyClock(), "lasts longer than 24 hours"}));

// 172800 ticks of 0.5 s are exactly 86400 s, so the limit itself is allowed. The refused case with
// 172801 ticks pins the other side of it.
TEST(Damage, ASongOfExactlyOneDayIsAccepted)
{
    EXPECT_EQ(parseMidiFile(songOfQuarters(172800), "day.mid").lengthUs, kMaxSongLengthUs);
}

// A file cut at any point inside its last track keeps every event whose
// bytes all arrived.
TEST(Damage, FileCutInsideTheLastTrackKeepsWhatArrived)
{
    const Bytes body = {
        0x00, 0x90, 0x3C, 0x40,                    // ends at 4
        0x60, 0x3C, 0x00,                          // ends at 7 (running status)
        0x81, 0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,  // ends at 14
        0x00, 0xFF, 0x01, 0x02, 'h', 'i',          // ends at 20 (meta: no event)
        0x00, 0xC0, 0x05,                          // ends at 23
        0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = smf(0, 96, {body});
    // The body is the last thing in the file, so its start follows from the sizes. Cuts begin
    // there and leave both headers whole, with the chunk still declaring its full length.
    const std::size_t bodyStart = file.size() - body.size();
    // Pairs of body bytes present and events complete by then, in ascending order, so the last
    // pair reached wins in the loop below. A cut at 10 passes 4 and 7 but not 14 and expects two
    // events; a cut at 21 still expects three, because the meta event that ends at 20 adds none.
    const std::vector<std::pair<std::size_t, std::size_t>> eventsBefore = {{4, 1}, {7, 2}, {14, 3}, {23, 4}};
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        const Bytes prefix(file.begin(), file.begin() + bodyStart + cut);
        std::size_t expected = 0;
        for (const auto& [end, count] : eventsBefore)
            if (cut >= end)
                expected = count;
        SCOPED_TRACE(cut);
        const Song song = parseMidiFile(prefix, "cut.mid");
        EXPECT_EQ(song.events.size(), expected);
        test::expectWellFormed(song);
    }
}

// Every cut and every single-byte change of real files either reads or is
// refused with a message naming the file; never anything else.
TEST(Damage, CorruptedRealFilesReadOrAreRefused)
{
    // Values at the edges of what a MIDI byte can mean: the lowest and highest data bytes, the
    // first value with the top bit set, both sysex markers and the meta marker.
    const std::uint8_t replacements[] = {0x00, 0x7F, 0x80, 0xF0, 0xF7, 0xFF};
    for (const char* file : {"real/jazzsoft__test-karaoke-kar.mid", "real/openjdk__MidiSMPTE_30fps.mid",
                             "real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid"}) {
        SCOPED_TRACE(file);
        std::ifstream in(velmora::test::midiFile(file), std::ios::binary);
        const Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that failed to open would read as empty, and both loops below would then pass
        // without checking anything.
        ASSERT_FALSE(original.empty());
        // Catches only MidiFileError, so any other exception ends the test as a failure. Input
        // that still parses must also give a well-formed song.
        auto check = [](const Bytes& bytes) {
            try {
                test::expectWellFormed(parseMidiFile(bytes, "damaged.mid"));
            } catch (const MidiFileError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("damaged.mid: ", 0), 0u) << e.what();
            }
        };
        for (std::size_t size = 0; size < original.size(); ++size)
            check(Bytes(original.begin(), original.begin() + size));
        // Each change copies and parses the whole file, six times per byte, so the cost grows with
        // the square of the file size. Keep the sample files small.
        for (std::size_t at = 0; at < original.size(); ++at) {
            for (std::uint8_t value : replacements) {
                Bytes changed = original;
                changed[at] = value;
                check(changed);
            }
        }
    }
}

TEST(Damage, UnreadableFilesNameThePathAndTheReason)
{
    const auto dir = velmora::test::scratchDir();
    const auto missing = dir / "n\u00E9ant.mid";
    // The folder exists but cannot be read as a file, so it needs a reason of its own. The missing
    // file has a non-ASCII letter in its name, which must come through unchanged in the message.
    for (const auto& [path, reason] : {std::pair{missing, "No such file or directory"}, std::pair{dir, "is a folder"}}) {
        try {
            readMidiFile(path);
            // Reached only when readMidiFile returns normally; without it, a read that wrongly
            // succeeded would pass unnoticed.
            ADD_FAILURE() << "read " << path;
        } catch (const MidiFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

}
}
