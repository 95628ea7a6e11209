// Damaged and hostile input: what is tolerated, and what is refused with a
// message that names the file and the fault.

#include "midi/MidiFile.h"
#include "tests/midi/SmfBytes.h"
#include "tests/midi/SongChecks.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <tuple>

namespace velmora::midi {
namespace {

using test::Bytes;
using test::smf;
using test::operator+;

const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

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

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.what;
}

class RefusedTest : public ::testing::TestWithParam<RefusedCase> { };

TEST_P(RefusedTest, NamesFileAndFault)
{
    const std::string message = refusal(GetParam().bytes);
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
    Bytes track = {std::uint8_t(0x80 | (quarters >> 21)),
                   std::uint8_t(0x80 | ((quarters >> 14) & 0x7F)),
                   std::uint8_t(0x80 | ((quarters >> 7) & 0x7F)),
                   std::uint8_t(quarters & 0x7F),
                   0xFF,
                   0x2F,
                   0x00};
    return smf(0, 1, {track});
}

// Thousands of the longest deltas at the slowest tempo: ticks times tempo
// no longer fits 64 bits.
Bytes ticksBeyondAnyClock()
{
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4096; ++i)
        track = track + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40};
    return smf(0, 0x7FFF, {track});
}

INSTANTIATE_TEST_SUITE_P(
    Header, RefusedTest,
    ::testing::Values(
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
        RefusedCase{"RMID without data",
                    test::riffChunk("RIFF", Bytes{'R', 'M', 'I', 'D'} + test::riffChunk("LIST", Bytes(6, 0))),
                    "holds no 'data' chunk"}));

INSTANTIATE_TEST_SUITE_P(
    Track, RefusedTest,
    ::testing::Values(
        RefusedCase{"5-byte delta", damagedFirstTrack({0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}),
                    "track 1 is damaged: a variable-length number is longer than 4 bytes (at byte 22)"},
        RefusedCase{"5-byte meta length", damagedFirstTrack({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
                    "longer than 4 bytes"},
        RefusedCase{"no status", damagedFirstTrack({0x00, 0x3C, 0x40}), "a data byte comes before any status byte"},
        RefusedCase{"delta cut by chunk end", damagedFirstTrack({0x00, 0x90, 0x3C, 0x40, 0x81}),
                    "track 1 is damaged: the event runs past the end of the track (at byte 26)"},
        RefusedCase{"note cut by chunk end", damagedFirstTrack({0x00, 0x90, 0x3C}), "runs past the end of the track"},
        RefusedCase{"meta past chunk end", damagedFirstTrack({0x00, 0xFF, 0x01, 0x7F, 'a'}),
                    "runs past the end of the track"},
        RefusedCase{"sysex of 32 MB", damagedFirstTrack({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01}),
                    "runs past the end of the track"},
        RefusedCase{"a day and half a second", songOfQuarters(172801), "lasts longer than 24 hours"},
        RefusedCase{"months at 25 fps", smf(0, 0xE701, {Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}}),
                    "lasts longer than 24 hours"},
        RefusedCase{
            "years at the slowest tempo",
            smf(0, 1, {Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}}),
            "lasts longer than 24 hours"},
        RefusedCase{"ticks beyond any clock", ticksBeyondAnyClock(), "lasts longer than 24 hours"}));

TEST(Damage, ASongOfExactlyOneDayIsAccepted)
{
    EXPECT_EQ(parseMidiFile(songOfQuarters(172800), "day.mid").lengthUs, kMaxSongLengthUs);
}

// A file cut at any point inside its last track keeps every event whose
// bytes all arrived.
TEST(Damage, FileCutInsideTheLastTrackKeepsWhatArrived)
{
    const Bytes body = {0x00, 0x90, 0x3C, 0x40,                    // ends at 4
                        0x60, 0x3C, 0x00,                          // ends at 7 (running status)
                        0x81, 0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,  // ends at 14
                        0x00, 0xFF, 0x01, 0x02, 'h',  'i',         // ends at 20 (meta: no event)
                        0x00, 0xC0, 0x05,                          // ends at 23
                        0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = smf(0, 96, {body});
    const std::size_t bodyStart = file.size() - body.size();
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

// What a song holds, for comparing two readings of it.
std::vector<std::tuple<std::int64_t, int, int, int>> summary(const Song& song)
{
    std::vector<std::tuple<std::int64_t, int, int, int>> out;
    for (const auto& e : song.events)
        out.emplace_back(e.timeUs, e.status, e.data1, e.data2);
    return out;
}

std::size_t channelMessages(const Song& song)
{
    return std::count_if(song.events.begin(), song.events.end(), [](const Event& e) { return e.status < 0xF0; });
}

Bytes bigEndian32(std::uint32_t value)
{
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

Bytes littleEndian32(std::uint32_t value)
{
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

// 96 ticks per quarter: two notes, 1 s; a program change and a note, 1 s.
const Bytes kScale =
    Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x00} + kEndOfTrack;
const Bytes kBass = Bytes{0x00, 0xC0, 0x05, 0x81, 0x40, 0x90, 0x30, 0x40} + kEndOfTrack;
const Bytes kHeaderBody = {0x00, 0x01, 0x00, 0x02, 0x00, 0x60};

Bytes rmid(const Bytes& midi, std::uint32_t dataSize)
{
    const Bytes data = Bytes{'d', 'a', 't', 'a'} + littleEndian32(dataSize) + midi;
    return Bytes{'R', 'I', 'F', 'F'} + littleEndian32(std::uint32_t(data.size() + 4)) + Bytes{'R', 'M', 'I', 'D'}
    + data;
}

// Sizes and a track count that disagree with the chunks: the chunks
// decide, and every track the file holds plays with its timing.
TEST(Damage, ChunksThatDisagreeWithTheirSizesPlayEveryTrack)
{
    const Bytes both = test::chunk("MTrk", kScale) + test::chunk("MTrk", kBass);
    const struct {
        const char* what;
        Bytes file;
        std::size_t messages;
    } cases[] = {
        {"the header says 0 tracks", test::header(1, 0, 96) + both, 6},
        {"the header says 1 of 3, among an unknown chunk and trailing junk",
         test::header(1, 1, 96) + test::chunk("XFIH", Bytes(37, 0x90)) + both + test::chunk("MTrk", kScale)
             + Bytes{'j', 'u', 'n', 'k'},
         10},
        {"header length 0xFFFFFFFF", Bytes{'M', 'T', 'h', 'd'} + bigEndian32(0xFFFFFFFF) + kHeaderBody + both, 6},
        {"header length that ends inside a track", Bytes{'M', 'T', 'h', 'd'} + bigEndian32(12) + kHeaderBody + both, 6},
        {"a longer header with fields of its own (no damage)",
         Bytes{'M', 'T', 'h', 'd'} + bigEndian32(10) + kHeaderBody + Bytes{1, 2, 3, 4} + both, 6},
        {"RMID data chunk shorter than the MIDI file in it", rmid(test::header(1, 2, 96) + both, 20), 6},
        {"RMID with a LIST chunk after its data (no damage)",
         test::riffChunk(
             "RIFF",
             Bytes{'R', 'M', 'I', 'D'} + test::riffChunk("data", test::header(1, 2, 96) + both)
                 + test::riffChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0})),
         6},
        {"a track length past the end of the file, another track after it",
         test::header(1, 2, 96) + Bytes{'M', 'T', 'r', 'k'} + bigEndian32(0x7FFFFFFF) + kScale
             + test::chunk("MTrk", kBass),
         6},
        {"a track length that covers the next track",
         test::header(1, 2, 96) + Bytes{'M', 'T', 'r', 'k'}
             + bigEndian32(std::uint32_t(kScale.size() + 8 + kBass.size())) + kScale + test::chunk("MTrk", kBass),
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Song song = parseMidiFile(c.file, "chunks.mid");
        EXPECT_EQ(channelMessages(song), c.messages);
        EXPECT_EQ(song.lengthUs, 1'000'000);
        test::expectWellFormed(song);
    }
}

// A stray system common or real-time byte, with the data bytes it
// defines, put where an event starts leaves the song as it was: as an event
// of its own, or between a delta time and its event. A reader that takes
// the status after it for a delta time reads hours of silence instead.
TEST(Damage, StraySystemBytesLeaveTheSongAsItWas)
{
    struct Piece {
        Bytes delta, body;
    };
    const std::vector<Piece> pieces = {
        {{0x00}, {0x90, 0x3C, 0x40}},
        {{0x60}, {0x3E, 0x40}},                  // running status
        {{0x81, 0x00}, {0x80, 0x3C, 0x00}},      // two-byte delta time
        {{0x00}, {0xFF, 0x01, 0x02, 'h', 'i'}},  // meta
        {{0x00}, {0xF0, 0x02, 0x7E, 0xF7}},      // sysex
        {{0x30}, {0x3E, 0x00}},                  // running status after sysex
        {{0x83, 0x60}, {0xC0, 0x05}},
        {{0x00}, {0xE0, 0x00, 0x40}},
        {{0x00}, {0xFF, 0x2F, 0x00}},
    };
    const std::vector<Bytes> strays = {{0xF1, 0x01}, {0xF2, 0x01, 0x02},
                                       {0xF3, 0x01}, {0xF4},
                                       {0xF5},       {0xF6},
                                       {0xF8},       {0xF9},
                                       {0xFA},       {0xFB},
                                       {0xFC},       {0xFD},
                                       {0xFE}};
    const auto track = [&](std::size_t at, const Bytes& before, const Bytes& between) {
        Bytes out;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto& [delta, body] = pieces[i];
            out = i != at ? out + delta + body : out + before + delta + between + body;
        }
        return smf(0, 96, {out});
    };
    const Song original = parseMidiFile(track(pieces.size(), {}, {}), "stray.mid");
    ASSERT_EQ(original.events.size(), 7u);
    ASSERT_EQ(original.damage.size(), 1u);  // the running status after sysex
    EXPECT_EQ(original.damage[0].kind, Damage::Kind::RunningStatus);
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        const bool runningStatus = pieces[at].body[0] < 0x80;
        for (const Bytes& stray : strays) {
            std::vector<std::pair<std::string, Bytes>> files = {{"own event", track(at, Bytes{0x00} + stray, {})}};
            // After the delta, a running-status data byte cannot be told from the next delta time.
            if (!runningStatus)
                files.emplace_back("before the status", track(at, {}, stray));
            for (const auto& [where, file] : files) {
                SCOPED_TRACE(::testing::Message()
                             << "piece " << at << ", stray " << std::hex << int(stray[0]) << ", " << where);
                const Song song = parseMidiFile(file, "stray.mid");
                EXPECT_EQ(summary(song), summary(original));
                EXPECT_EQ(song.lengthUs, original.lengthUs);
                EXPECT_EQ(song.damageCount, original.damageCount + 1);
            }
        }
    }
}

// A byte of 0xF8-0xFE where a data byte belongs took that byte's place: a
// file carries no real-time messages inside others. Read as the damaged
// value it is (masked), the rest of the song stays in step; skipped as a
// real-time byte, the next byte would be taken for the value and every
// status byte after it for a delta time.
TEST(Damage, RealTimeValuesWhereDataBelongsAreMaskedInStep)
{
    const auto file = [](std::uint8_t key, std::uint8_t velocity) {
        return smf(0, 96,
                   {Bytes{0x00, 0xC0, 0x05, 0x00, 0x90, key, velocity, 0x60, 0x90, 0x3C, 0x00, 0x00, 0x90, 0x3E, 0x40,
                          0x60, 0x3E, 0x00}
                    + kEndOfTrack});
    };
    const std::size_t noteAt = 14 + 8 + 5;  // header, track chunk header, program change and delta
    for (std::uint8_t value = 0xF8; value <= 0xFE; ++value) {
        for (const bool isVelocity : {false, true}) {
            SCOPED_TRACE(::testing::Message() << std::hex << int(value) << (isVelocity ? " as velocity" : " as key"));
            const Song song = parseMidiFile(isVelocity ? file(0x3C, value) : file(value, 0x40), "value.mid");
            const Song intact =
                parseMidiFile(isVelocity ? file(0x3C, value & 0x7F) : file(value & 0x7F, 0x40), "value.mid");
            EXPECT_EQ(summary(song), summary(intact));
            EXPECT_EQ(song.lengthUs, 1'000'000);
            const Damage expected{Damage::Kind::DataByte, value, noteAt + isVelocity, 0};
            EXPECT_EQ(song.damage, std::vector<Damage>{expected});
            EXPECT_EQ(song.damageCount, 1u);
            EXPECT_FALSE(song.cut);
        }
    }
}

// A control change whose controller or value has its top bit set is left
// out, with its delta time kept, and the controller keeps what it had: a
// volume of 0x80 masked to 0 would silence the song. With its own status
// byte or in running status, the song is the one without the message.
TEST(Damage, AControlChangeWithADamagedDataByteIsLeftOut)
{
    const Bytes before = {0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64};
    const Bytes after = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
    const struct {
        const char* what;
        Bytes message;  // its delta time is 0x10
        std::uint8_t byte;
    } cases[] = {
        {"volume 0x80 in running status", {0x07, 0x80}, 0x80},
        {"expression 0xFF in running status", {0x0B, 0xFF}, 0xFF},
        {"volume 0x80 with its status", {0xB0, 0x07, 0x80}, 0x80},
        {"a controller number of 0x87", {0xB0, 0x87, 0x00}, 0x87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Song song = parseMidiFile(smf(0, 96, {before + Bytes{0x10} + c.message + after + kEndOfTrack}), "cc.mid");
        Bytes without = after;
        without[0] += 0x10;
        const Song intact = parseMidiFile(smf(0, 96, {before + without + kEndOfTrack}), "cc.mid");
        EXPECT_EQ(summary(song), summary(intact));
        EXPECT_EQ(song.lengthUs, intact.lengthUs);
        ASSERT_EQ(song.damage.size(), 1u);
        EXPECT_EQ(song.damage[0].kind, Damage::Kind::DataByte);
        EXPECT_EQ(song.damage[0].byte, c.byte);
        EXPECT_EQ(song.damageCount, 1u);
    }
    // Other messages keep their masked values: a note's damaged velocity
    // still plays the note.
    const Song note =
        parseMidiFile(smf(0, 96, {before + Bytes{0x00, 0x90, 0x3C, 0xCC} + after + kEndOfTrack}), "v.mid");
    EXPECT_EQ(channelMessages(note), 2u + 1u + 2u);
}

// An undefined status byte where a channel message's status belongs (F5
// for 95, F9 for 99): the message is lost, but its data bytes go with it,
// and the song goes on in step. Taking the first data byte for a delta time
// would read hours of near-silence from the rest.
TEST(Damage, AnUndefinedStatusLosesItsMessageAndKeepsStep)
{
    const Bytes before = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40};
    const Bytes after = {0x30, 0x80, 0x3C, 0x00, 0x30, 0x90, 0x40, 0x40,
                         0x60, 0x80, 0x40, 0x00, 0x00, 0xB0, 0x07, 0x64};
    for (const std::uint8_t undefined : {0xF4, 0xF5, 0xF9, 0xFD}) {
        for (const Bytes& message : {Bytes{0x91, 0x3E, 0x40}, Bytes{0xC1, 0x10}}) {
            SCOPED_TRACE(::testing::Message() << std::hex << int(undefined) << " for " << int(message[0]));
            Bytes damaged = message;
            damaged[0] = undefined;
            const Song song =
                parseMidiFile(smf(0, 96, {before + Bytes{0x18} + damaged + after + kEndOfTrack}), "lost.mid");
            // Without the message, its delta time added to the next one.
            Bytes without = after;
            without[0] += 0x18;
            const Song intact = parseMidiFile(smf(0, 96, {before + without + kEndOfTrack}), "lost.mid");
            EXPECT_EQ(summary(song), summary(intact));
            EXPECT_EQ(song.lengthUs, intact.lengthUs);
            ASSERT_EQ(song.damage.size(), 1u);
            EXPECT_EQ(song.damage[0].kind, Damage::Kind::StrayStatus);
            EXPECT_EQ(song.damage[0].fileOffset, 14 + 8 + before.size() + 1);
        }
    }
}

// Every kind of recovery is recorded with its byte offset in the file and
// the song time the reading had reached.
TEST(Damage, RecoveriesAreRecordedWhereTheyHappen)
{
    const Bytes header = test::header(1, 1, 96);  // 14 bytes; a track's body starts at 22
    const Bytes note = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
    const struct {
        const char* what;
        Bytes file;
        std::vector<Damage> damage;
    } cases[] = {
        {"stray byte as an event of its own",
         header + test::chunk("MTrk", note + Bytes{0x60, 0xF4} + kEndOfTrack),
         {{Damage::Kind::StrayStatus, 0xF4, 31, 1'000'000}}},
        {"stray byte between a delta time and its event",
         header + test::chunk("MTrk", note + Bytes{0x60, 0xFC, 0x90, 0x3E, 0x40} + kEndOfTrack),
         {{Damage::Kind::StrayStatus, 0xFC, 31, 1'000'000}}},
        {"data byte above 7F",
         header + test::chunk("MTrk", Bytes{0x00, 0x90, 0x3C, 0xCC} + kEndOfTrack),
         {{Damage::Kind::DataByte, 0xCC, 25, 0}}},
        {"running status after a meta event",
         header + test::chunk("MTrk", note + Bytes{0x00, 0xFF, 0x01, 0x01, 'x', 0x30, 0x3E, 0x00} + kEndOfTrack),
         {{Damage::Kind::RunningStatus, 0x3E, 36, 750'000}}},
        {"header length that does not fit",
         Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 9} + kHeaderBody + test::chunk("MTrk", note + kEndOfTrack),
         {{Damage::Kind::Length, 0, 4, 0}}},
        {"track length over the next track",
         test::header(1, 2, 96) + Bytes{'M', 'T', 'r', 'k'}
             + bigEndian32(std::uint32_t(kScale.size() + 8 + kBass.size())) + kScale + test::chunk("MTrk", kBass),
         {{Damage::Kind::Length, 0, 18, 1'000'000}}},
        {"file cut inside an event",
         header + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 20} + note + Bytes{0x60, 0x90, 0x3E},
         {{Damage::Kind::CutShort, 0, 30, 500'000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Song song = parseMidiFile(c.file, "damage.mid");
        EXPECT_EQ(song.damage, c.damage);
        EXPECT_EQ(song.damageCount, c.damage.size());
        test::expectWellFormed(song);
    }
}

// Every cut and every single-byte change of real files either reads or is
// refused with a message naming the file; never anything else.
TEST(Damage, CorruptedRealFilesReadOrAreRefused)
{
    const std::uint8_t replacements[] = {0x00, 0x7F, 0x80, 0xF0, 0xF7, 0xFF};
    for (const char* file : {"real/jazzsoft__test-karaoke-kar.mid", "real/openjdk__MidiSMPTE_30fps.mid",
                             "real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid"}) {
        SCOPED_TRACE(file);
        std::ifstream in(velmora::test::midiFile(file), std::ios::binary);
        const Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(original.empty());
        auto check = [](const Bytes& bytes) {
            try {
                test::expectWellFormed(parseMidiFile(bytes, "damaged.mid"));
            } catch (const MidiFileError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("damaged.mid: ", 0), 0u) << e.what();
            }
        };
        for (std::size_t size = 0; size < original.size(); ++size)
            check(Bytes(original.begin(), original.begin() + size));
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
    for (const auto& [path, reason] :
         {std::pair{missing, "No such file or directory"}, std::pair{dir, "is a folder"}}) {
        try {
            readMidiFile(path);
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
