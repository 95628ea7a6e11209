// Small hand-made files, each showing one rule of how events are read and
// timed.

#include "midi/MidiFile.h"
#include "tests/midi/SmfBytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace velmora::midi {

// Prints an event when an assertion fails. googletest finds it by argument-dependent lookup, so it
// stands in Event's namespace, and outside the unnamed one so that the declaration in
// EventListTest.cpp links to it. std::dec puts the stream back to decimal before the sysex index.
void PrintTo(const Event& e, std::ostream* os)
{
    *os << "{" << e.timeUs << " us, " << std::hex << int(e.status) << " " << int(e.data1) << " " << int(e.data2)
        << std::dec << ", sysex " << e.sysex() << "}";
}

namespace {

using test::Bytes;
using test::smf;
using test::operator+;

// The leading 00 is the delta time, so a track closed with this ends at the tick of its last
// event.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

Song parse(const Bytes& bytes)
{
    return parseMidiFile(bytes, "fixture.mid");
}

// A meta event at delta 0. The length is written as one plain byte, so a text must stay under 128
// bytes: from 0x80 on, the byte would read as the start of a longer variable-length number.
Bytes meta(std::uint8_t type, const std::string& text)
{
    Bytes out{0x00, 0xFF, type, static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(Fixture, TitleAndCopyrightComeFromTheFileTextsDecodedToUtf8)
{
    const Bytes note = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
    // Texts holding a NUL are built with an explicit length, since a plain literal would stop at
    // the first one. In the Windows-1252 case, byte 81 has no character assigned in that code page
    // and is expected as U+0081, which is C2 81 in UTF-8.
    const struct {
        const char* what;
        Bytes first, second;
        std::string title, copyright;
    } cases[] = {
        {"the first track's name wins over text events and later names",
         meta(0x01, "a text") + meta(0x03, "Song") + meta(0x02, "(C) 1999 Someone") + note + kEndOfTrack,
         meta(0x03, "Piano") + note + kEndOfTrack, "Song", "(C) 1999 Someone"},
        {"without it, the first text event of any track", note + kEndOfTrack,
         meta(0x03, "Piano") + meta(0x01, "Words") + meta(0x01, "More") + kEndOfTrack, "Words", ""},
        {"blanks and NULs around a text are dropped; a text of nothing else is none",
         meta(0x03, std::string(" \0 ", 3)) + meta(0x01, std::string("  Padded\0\0", 10)) + kEndOfTrack, kEndOfTrack,
         "Padded", ""},
        {"valid UTF-8 stays as it is", meta(0x03, "\xE2\x93\x89 Caf\xC3\xA9") + kEndOfTrack, kEndOfTrack,
         "\xE2\x93\x89 Caf\xC3\xA9", ""},
        {"anything else is Windows-1252",
         meta(0x03, "Caf\xE9 \x93Hi\x94 \x80") + meta(0x02, "\xA9 Jos\xE9 \x81") + kEndOfTrack, kEndOfTrack,
         "Caf\xC3\xA9 \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC", "\xC2\xA9 Jos\xC3\xA9 \xC2\x81"},
        {"a file without texts has neither", note + kEndOfTrack, kEndOfTrack, "", ""},
    };
    for (const auto& c : cases) {
        // Format 1 with two tracks, so a case can tell the first track's name from a later one:
        // "Piano" in the second track never becomes the title.
        const Song song = parse(smf(1, 96, {c.first, c.second}));
        EXPECT_EQ(song.title, c.title) << c.what;
        EXPECT_EQ(song.copyright, c.copyright) << c.what;
    }
}

// The Standard MIDI File rules let meta and sysex events cancel running status. This reader is
// expected to keep it, so 40 64 after the text and 3C 00 after the sysex still read as notes under
// 90.
TEST(Fixture, RunningStatusCarriesOverMetaAndSysexEvents)
{
    // 96 ticks per quarter at the default 120 bpm: 96 ticks = 0.5 s.
    const Song song = parse(smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x64,              // note on
                                              0x60, 0x3E, 0x64,                    // running status
                                              0x00, 0xFF, 0x01, 0x01, 'x',         // text meta
                                              0x60, 0x40, 0x64,                    // running status after the meta
                                              0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,  // sysex
                                              0x60, 0x3C, 0x00,                    // running status after the sysex
                                              0x00, 0xC1, 0x05,                    // program change: one data byte
                                              0x30, 0x07,                          // running status with one data byte
                                              0x00, 0xFF, 0x2F, 0x00}}));
    // The text meta leaves no entry here, though the sysex does, with index 0 as its last field.
    // The final program change comes 0x30 = 48 ticks after the one before, so 1500000 + 250000 =
    // 1750000.
    const std::vector<Event> expected = {
        {0, 0x90, 0x3C, 0x64, 0},    {500000, 0x90, 0x3E, 0x64, 0},  {1000000, 0x90, 0x40, 0x64, 0},
        {1000000, 0xF0, 0, 0, 0},    {1500000, 0x90, 0x3C, 0x00, 0}, {1500000, 0xC1, 0x05, 0, 0},
        {1750000, 0xC1, 0x07, 0, 0},
    };
    EXPECT_EQ(std::vector<Event>(song.events.begin(), song.events.end()), expected);
    ASSERT_EQ(song.sysex.size(), 1u);
    // The stored message has neither the F0 in front nor the closing F7.
    EXPECT_EQ(song.sysex[0], (std::vector<std::uint8_t>{0x7E, 0x7F}));
    EXPECT_EQ(song.lengthUs, 1750000);
}

TEST(Fixture, TempoChangeInAnyTrackRetimesAllTracks)
{
    // Track 1 only sets tempos: 120 bpm, then 240 bpm from beat 1, then
    // 60 bpm from beat 3. Track 2's notes follow that map.
    const Song song = parse(smf(1, 100,
                                {Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us per quarter
                                       0x64, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,        // tick 100: 250000
                                       0x81, 0x48, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // tick 300: 1000000
                                       0x00, 0xFF, 0x2F, 0x00},
                                 Bytes{0x64, 0x90, 0x3C, 0x40,        // tick 100
                                       0x64, 0x80, 0x3C, 0x00,        // tick 200
                                       0x81, 0x48, 0x90, 0x3E, 0x40,  // tick 400
                                       0x32, 0xFF, 0x2F, 0x00}}));    // tick 450
    // The three note events come from track 2 alone; the tempo metas of track 1 shape the times
    // but are not events.
    ASSERT_EQ(song.events.size(), 3u);
    // At 100 ticks per quarter, 500000 us per quarter makes a tick 5000 us, so tick 100 falls at
    // 500000.
    EXPECT_EQ(song.events[0].timeUs, 500000);
    // From tick 100 a tick lasts 2500 us: 500000 + 100 * 2500 = 750000.
    EXPECT_EQ(song.events[1].timeUs, 750000);
    // Tick 300, where the tempo changes again, is at 1000000. The 100 ticks from there to tick 400
    // last 10000 us each.
    EXPECT_EQ(song.events[2].timeUs, 1000000 + 1000000);
    EXPECT_EQ(song.lengthUs, 2000000 + 500000);  // End-of-Track counts
}

TEST(Fixture, MetaEventsCountForLengthButAreNotEvents)
{
    // The delta 83 00 is 3 * 128 + 0 = 384 ticks, four quarters of 0.5 s. It stands before an
    // empty text meta, so the song is 2 s long although its one note event is at 0.
    const Song song =
        parse(smf(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x83, 0x00, 0xFF, 0x01, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
    EXPECT_EQ(song.events.size(), 1u);
    EXPECT_EQ(song.lengthUs, 2000000);  // 384 ticks
}

TEST(Fixture, EqualTimesKeepTrackOrderThenFileOrder)
{
    // The first data byte labels each note. At tick 96 there are 1 and 2 from the first track, 4
    // and 5 from the second and 6 from the third; only 3 is earlier, at tick 0. A merge that is
    // not stable would mix up the notes at tick 96.
    const Song song = parse(
        smf(1, 96,
            {Bytes{0x60, 0x90, 0x01, 0x01, 0x00, 0x90, 0x02, 0x01, 0x00, 0xFF, 0x2F, 0x00},
             Bytes{0x00, 0x91, 0x03, 0x01, 0x60, 0x91, 0x04, 0x01, 0x00, 0x91, 0x05, 0x01, 0x00, 0xFF, 0x2F, 0x00},
             Bytes{0x60, 0x92, 0x06, 0x01, 0x00, 0xFF, 0x2F, 0x00}}));
    std::vector<int> order;
    for (const auto& e : song.events)
        order.push_back(e.data1);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4, 5, 6}));
}

struct SmpteCase {
    // The frame rate as a negative two's complement byte: 0xE8 is -24. Its top bit is what marks
    // the division as SMPTE time instead of ticks per quarter.
    std::uint8_t frameRateByte;  // high byte of the division
    std::uint8_t ticksPerFrame;
    // Written as a delta of three 7-bit groups, so it must stay below 2097152.
    std::uint32_t ticks;
    std::int64_t expectedUs;
};

class SmpteTest : public ::testing::TestWithParam<SmpteCase> { };

TEST_P(SmpteTest, TimesFollowFramesNotTempo)
{
    const auto& c = GetParam();
    // For the first case this gives 0xE80A: 24 frames a second with 10 ticks each.
    const std::uint16_t division = static_cast<std::uint16_t>((c.frameRateByte << 8) | c.ticksPerFrame);
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00};  // a tempo meta, to be ignored
    // The delta takes three bytes even when fewer would do: 240 becomes 80 81 70, so the reader
    // also has to accept leading groups of zero.
    test::putBigEndian(track, 0x80 | ((c.ticks >> 14) & 0x7F), 1);
    test::putBigEndian(track, 0x80 | ((c.ticks >> 7) & 0x7F), 1);
    test::putBigEndian(track, c.ticks & 0x7F, 1);
    track = track + Bytes{0x90, 0x3C, 0x40} + kEndOfTrack;
    const Song song = parse(smf(0, division, {track}));
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_EQ(song.events[0].timeUs, c.expectedUs);
    // End-of-Track follows the note at delta 0, so the length equals the note's time.
    EXPECT_EQ(song.lengthUs, c.expectedUs);
}

// Ticks a second are frame rate times ticks per frame: 25 * 40 = 1000, so 1000 ticks last 1 s.
// Byte E3 stands for 30000/1001 frames a second, not 29: 900 ticks at 30 a frame are 30 frames,
// which last 1001000 us.
INSTANTIATE_TEST_SUITE_P(Fixture, SmpteTest,
                         ::testing::Values(SmpteCase{0xE8, 10, 240, 1000000},      // 24 fps
                                           SmpteCase{0xE7, 40, 1000, 1000000},     // 25 fps: one tick per millisecond
                                           SmpteCase{0xE3, 30, 900, 1001000},      // 29.97 fps drop-frame
                                           SmpteCase{0xE2, 120, 3600, 1000000}));  // 30 fps

TEST(Fixture, RiffWrappedFileReadsLikeThePlainOne)
{
    const Bytes plain = smf(0, 96, {Bytes{0x00, 0xC0, 0x05, 0x60, 0x90, 0x3C, 0x40} + kEndOfTrack});
    // The LIST body is 5 bytes, so a pad byte follows it. A reader that leaves the pad out of its
    // step to the next chunk would look for "data" one byte too early.
    const Bytes riff = test::riffChunk(
        "RIFF",
        Bytes{'R', 'M', 'I', 'D'} + test::riffChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'})  // odd size: padded
            + test::riffChunk("data", plain));

    const Song wrapped = parse(riff);
    const Song direct = parse(plain);
    EXPECT_EQ(wrapped.events, direct.events);
    EXPECT_EQ(wrapped.lengthUs, 500000);
    // Without this count, two songs that both came out empty would pass the comparison above.
    ASSERT_EQ(wrapped.events.size(), 2u);
}

TEST(Fixture, FormatTwoPlaysTracksOneAfterAnotherEachWithItsOwnTempo)
{
    const Song song = parse(smf(
        2, 96,
        {// 240 bpm: 96 ticks = 0.25 s.
         Bytes{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00} + kEndOfTrack,
         // No tempo meta: back at the default 120 bpm, 96 ticks = 0.5 s.
         Bytes{0x00, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x00, 0x60, 0xFF, 0x2F, 0x00}}));
    // The second track starts where the first one ends, at 250000, so its note-off comes at 250000
    // + 500000 = 750000.
    const std::vector<std::int64_t> times = {0, 250000, 250000, 750000};
    ASSERT_EQ(song.events.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(song.events[i].timeUs, times[i]) << i;
    // The second track's End-of-Track is another 96 ticks after its note-off, so that track lasts
    // 1 s in all.
    EXPECT_EQ(song.lengthUs, 250000 + 1000000);
}

TEST(Fixture, DividedSysexIsJoinedAndEscapedBytesAreNotEvents)
{
    const Song song = parse(smf(0, 96,
                                {Bytes{0x00, 0xF0, 0x03, 0x41, 0x10, 0x42,  // first packet, no F7
                                       0x10, 0xF7, 0x03, 0x12, 0x40, 0xF7,  // continuation closes it
                                       0x00, 0xF7, 0x02, 0xF3, 0x01,        // escaped song select: not for the synth
                                       0x00, 0xF7, 0x04, 0xF0, 0x7E, 0x7F, 0xF7,  // a whole message sent as an escape
                                       0x00, 0xF0, 0x02, 0x43, 0x10}              // never closed: ends with the track
                                 + kEndOfTrack}));
    // Five packets give three messages: the first two join into one, the escaped F3 01 is dropped,
    // and the last is kept although no F7 closes it.
    ASSERT_EQ(song.sysex.size(), 3u);
    EXPECT_EQ(song.sysex[0], (std::vector<std::uint8_t>{0x41, 0x10, 0x42, 0x12, 0x40}));
    EXPECT_EQ(song.sysex[1], (std::vector<std::uint8_t>{0x7E, 0x7F}));
    EXPECT_EQ(song.sysex[2], (std::vector<std::uint8_t>{0x43, 0x10}));
    ASSERT_EQ(song.events.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(song.events[i].status, 0xF0);
        // Each event carries the index of its message in song.sysex, in the order the messages
        // came.
        EXPECT_EQ(song.events[i].sysex(), i);
    }
}

// A song is refused for playing only when no note sounds in it.
TEST(Fixture, ASongWithoutSoundingNotesHasNoNotesToPlay)
{
    // A note-on with velocity 1 is enough, on any channel up to the sixteenth (9F). A note-on with
    // velocity 0 is a note-off and does not count, nor do controllers, program changes or sysex.
    const struct {
        Bytes track;
        bool sounds;
    } cases[] = {
        {Bytes{0x00, 0x90, 0x3C, 0x01} + kEndOfTrack, true},
        {Bytes{0x00, 0x9F, 0x3C, 0x40} + kEndOfTrack, true},
        {kEndOfTrack, false},
        {Bytes{0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64, 0x00, 0x90, 0x3C, 0x00, 0x00, 0x80, 0x3C, 0x40} + kEndOfTrack,
         false},
        {Bytes{0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xFF, 0x01, 0x01, 'x'} + kEndOfTrack, false},
    };
    for (const auto& c : cases) {
        const Song song = parse(smf(0, 96, {c.track}));
        try {
            // Returns for a song with a sounding note and throws otherwise, so each outcome is
            // checked against the case. The message begins with the name given here, not the one
            // used for parsing.
            requireNotes(song, "song.mid");
            EXPECT_TRUE(c.sounds) << song.events.size() << " events";
        } catch (const MidiFileError& e) {
            EXPECT_FALSE(c.sounds);
            EXPECT_STREQ(e.what(), "song.mid: no notes to play");
        }
    }
}

TEST(Fixture, EmptySongsAreAccepted)
{
    // The header announces one track, but no MTrk chunk follows.
    EXPECT_EQ(parse(test::header(0, 1, 96)).lengthUs, 0);
    // The reverse: the header announces no tracks, yet one is there.
    EXPECT_EQ(parse(test::header(1, 0, 96) + test::chunk("MTrk", kEndOfTrack)).events.size(), 0u);
    EXPECT_EQ(parse(smf(0, 96, {kEndOfTrack})).lengthUs, 0);
}

}
}
