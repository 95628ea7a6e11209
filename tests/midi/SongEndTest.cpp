// Where a song ends: at its last sound when End-of-Track comes long after
// it, and before a stretch of near-silence that a reading out of step with
// damaged bytes makes; never for rests the music has as written.

#include "midi/SongEnd.h"
#include "midi/MidiFile.h"
#include "tests/midi/SmfBytes.h"
#include "tests/midi/SongChecks.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::midi {
namespace {

using test::Bytes;
using test::operator+;

constexpr std::int64_t kSecond = 1'000'000;

Bytes varLen(std::uint32_t value)
{
    Bytes out = {static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// One track at 100 ticks a second (division 100, a quarter note a second),
// written in seconds. Remembers where in the file its bytes go and the time
// of the last sound so far.
class Track {
public:
    // Notes `every` seconds apart, each sounding `length` seconds.
    Track& notes(int count, double every, double length = 0.25)
    {
        for (int i = 0; i < count; ++i) {
            event(Bytes{0x90, 0x3C, 0x40});
            wait(length);
            event(Bytes{0x80, 0x3C, 0x00});
            lastSound_ = now_;
            wait(every - length);
        }
        return *this;
    }
    Track& wait(double seconds)
    {
        pending_ += std::lround(seconds * 100);
        now_ += seconds;
        return *this;
    }
    // An event after the time waited; returns the file offset of its first byte.
    std::size_t event(const Bytes& bytes)
    {
        body_ = body_ + varLen(static_cast<std::uint32_t>(pending_));
        pending_ = 0;
        const std::size_t at = kBodyStart + body_.size();
        body_ = body_ + bytes;
        return at;
    }
    Bytes file()
    {
        event(Bytes{0xFF, 0x2F, 0x00});
        return test::smf(0, 100, {body_});
    }
    std::int64_t lastSoundUs() const { return std::llround(lastSound_ * kSecond); }
    std::int64_t nowUs() const { return std::llround(now_ * kSecond); }

private:
    static constexpr std::size_t kBodyStart = 14 + 8;
    Bytes body_ = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // a quarter note a second
    std::int64_t pending_ = 0;
    double now_ = 0;
    double lastSound_ = 0;
};

TEST(SongEnd, EndOfTrackLongAfterTheLastSoundEndsTheSongThere)
{
    const struct {
        double silence;  // from the last note-off to End-of-Track
        bool cut;
    } cases[] = {{1.5, false}, {10.0, false}, {10.1, true}, {300.0, true}, {5240.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silence);
        Track track;
        track.notes(20, 0.5).wait(c.silence - 0.25);
        const std::int64_t lastSound = track.lastSoundUs();
        const Song song = parseMidiFile(track.file(), "late.mid");
        const std::int64_t endOfTrack = track.nowUs();
        test::expectWellFormed(song);
        EXPECT_TRUE(song.warning.empty());
        if (!c.cut) {
            EXPECT_FALSE(song.cut);
            EXPECT_EQ(song.lengthUs, endOfTrack);
            continue;
        }
        ASSERT_TRUE(song.cut);
        EXPECT_EQ(*song.cut, (SongCut{SongCut::Reason::LateEndOfTrack, endOfTrack, lastSound, std::nullopt}));
        EXPECT_EQ(song.lengthUs, lastSound);
        EXPECT_EQ(song.events.back().timeUs, lastSound);
        if (c.silence == 300.0)
            EXPECT_EQ(describe(*song.cut),
                      "the song ends at its last sound, 0:09, instead of 5:09 where its End-of-Track comes");
    }
}

// Notes held by the sustain pedal sound until it is let go; a pedal-up
// reset while it is already up (files end with one) is no sound.
TEST(SongEnd, TheLastSoundIncludesThePedalsRelease)
{
    Track track;
    track.event(Bytes{0xB0, 0x40, 0x7F});
    track.notes(4, 0.5).wait(5);
    track.event(Bytes{0xB0, 0x40, 0x00});
    const std::int64_t released = track.nowUs();
    track.wait(20);
    track.event(Bytes{0xB0, 0x40, 0x00});
    track.wait(40);
    const Song song = parseMidiFile(track.file(), "pedal.mid");
    ASSERT_TRUE(song.cut);
    EXPECT_EQ(song.lengthUs, released);
}

// A drum note sounds as its sample does: its note-off minutes after the
// music is no sound, so the song ends a drum's ring after its last note
// start, with the cut of a late End-of-Track (and its warning). Near its
// start, a drum's note-off still counts; other channels' note-offs always do.
TEST(SongEnd, ADrumNoteReleasedLongAfterTheMusicEndsNoSound)
{
    const struct {
        const char* what;
        std::uint8_t channel;
        double held;  // from the drum's note-on to its note-off
        bool cut;
    } cases[] = {
        {"a drum held 7.5 minutes", 0x09, 450.0, true},
        {"a drum held 4 s", 0x09, 4.0, false},
        {"a piano note held 7.5 minutes", 0x00, 450.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Track track;
        track.notes(8, 0.5);
        const std::int64_t struck = track.nowUs();
        track.event(Bytes{static_cast<std::uint8_t>(0x90 | c.channel), 0x31, 0x64});
        track.notes(2, 0.5);
        const std::int64_t lastNote = track.lastSoundUs();
        track.wait(c.held - 1.0);
        track.event(Bytes{static_cast<std::uint8_t>(0x80 | c.channel), 0x31, 0x00});
        const std::int64_t released = track.nowUs();
        const Bytes file = track.file();
        const Song song = parseMidiFile(file, "drum.mid");
        test::expectWellFormed(song);
        if (!c.cut) {
            EXPECT_FALSE(song.cut);
            EXPECT_EQ(song.lengthUs, released);
            continue;
        }
        ASSERT_TRUE(song.cut);
        const std::int64_t end = std::max(lastNote, struck + kDrumSoundUs);
        EXPECT_EQ(*song.cut, (SongCut{SongCut::Reason::LateEndOfTrack, released, end, std::nullopt}));
        EXPECT_EQ(song.lengthUs, end);
        EXPECT_EQ(describe(*song.cut),
                  "the song ends at its last sound, 0:09, instead of 7:34 where its End-of-Track comes");
        // The information alone says the same.
        EXPECT_EQ(parseSongInfo(file, "drum.mid").lengthUs, end);
    }
}

struct DamageCase {
    const char* what;
    Bytes file;
    std::int64_t endOfTrackUs;
    std::int64_t cutUs;        // -1: plays to End-of-Track
    std::size_t damageAt = 0;  // file offset of the damage the cut names
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.what;
}

// A minute of music (notes every half second) before what each case adds.
Track music()
{
    Track track;
    track.notes(120, 0.5);
    return track;
}

DamageCase sparseNotesAfterAStrayByte()
{
    Track track = music();
    const std::int64_t cut = track.lastSoundUs();
    track.wait(0.5);
    // F5 where 95 belongs: read as a stray byte, the note's data bytes
    // that follow are taken for delta times, and notes come rarely.
    const std::size_t at = track.event(Bytes{0xF5});
    track.wait(0.1).notes(60, 45);
    Bytes file = track.file();
    return {"notes every 45 s after a stray status byte", file, track.nowUs(), cut, at};
}

// The gaps after the damage are not all long, but notes start less than
// once every 10 s on average.
DamageCase unevenSparseNotesAfterRunningStatusResumed()
{
    Track track = music();
    const std::int64_t cut = track.lastSoundUs();
    track.wait(0.5);
    track.event(Bytes{0xB0, 0x07, 0x64});
    track.event(Bytes{0xFF, 0x7F, 0x02, 0x00, 0x01});
    const std::size_t at = track.event(Bytes{0x07, 0x60});  // running status after a meta event
    track.wait(0.1);
    for (int i = 0; i < 30; ++i)
        track.notes(1, 6).notes(1, 25);
    return {"notes every 6 or 25 s after running status resumed", track.file(), track.nowUs(), cut, at};
}

DamageCase anHourOfSilenceEndingInAStrayByte()
{
    Track track = music();
    const std::int64_t cut = track.lastSoundUs();
    track.wait(3600);
    const std::size_t at = track.event(Bytes{0xFC});
    track.notes(120, 0.5);
    return {"an hour of silence ending in a stray byte, music after it", track.file(), track.nowUs(), cut, at};
}

DamageCase silenceHoldingAStrayByte()
{
    Track track = music();
    const std::int64_t cut = track.lastSoundUs();
    track.wait(90);
    const std::size_t at = track.event(Bytes{0xF9});
    track.event(Bytes{0xB0, 0x07, 0x64});  // a delta of 0 after it: no delta time is taken for a status byte
    track.wait(90).notes(120, 0.5);
    return {"three minutes of silence with a stray byte inside", track.file(), track.nowUs(), cut, at};
}

DamageCase plays(const char* what, Track track)
{
    const Bytes file = track.file();
    return {what, file, track.nowUs(), -1};
}

class SongEndDamage : public ::testing::TestWithParam<DamageCase> { };

TEST_P(SongEndDamage, EndsBeforeNearSilenceOnlyWhereTheReaderRecovered)
{
    const DamageCase& c = GetParam();
    const Song song = parseMidiFile(c.file, "fixture.mid");
    test::expectWellFormed(song);
    if (c.cutUs < 0) {
        EXPECT_FALSE(song.cut);
        EXPECT_EQ(song.lengthUs, c.endOfTrackUs);
        EXPECT_TRUE(song.warning.empty());
        return;
    }
    ASSERT_TRUE(song.cut);
    EXPECT_EQ(song.cut->reason, SongCut::Reason::Damage);
    EXPECT_EQ(song.cut->endOfTrackUs, c.endOfTrackUs);
    EXPECT_EQ(song.cut->lengthUs, c.cutUs);
    EXPECT_EQ(song.lengthUs, c.cutUs);
    ASSERT_TRUE(song.cut->damage);
    EXPECT_EQ(song.cut->damage->fileOffset, c.damageAt);
    EXPECT_EQ(song.warning.rfind("fixture.mid: ", 0), 0u) << song.warning;
    EXPECT_NE(song.warning.find("at byte " + std::to_string(c.damageAt)), std::string::npos) << song.warning;
    EXPECT_NE(song.warning.find("ends at 0:59"), std::string::npos) << song.warning;
    EXPECT_EQ(song.events.back().timeUs, c.cutUs);
}

INSTANTIATE_TEST_SUITE_P(Cut, SongEndDamage,
                         ::testing::Values(sparseNotesAfterAStrayByte(), unevenSparseNotesAfterRunningStatusResumed(),
                                           anHourOfSilenceEndingInAStrayByte(), silenceHoldingAStrayByte()));

INSTANTIATE_TEST_SUITE_P(Kept, SongEndDamage,
                         ::testing::Values(plays("a three-minute rest in undamaged music",
                                                 [] {
                                                     Track track = music();
                                                     track.wait(180).notes(120, 0.5);
                                                     return track;
                                                 }()),
                                           plays("damage in the music, a rest later",
                                                 [] {
                                                     Track track;
                                                     track.notes(10, 0.5);
                                                     track.event(Bytes{0xF4});
                                                     track.notes(110, 0.5).wait(180).notes(120, 0.5);
                                                     return track;
                                                 }()),
                                           plays("notes every 8 s after damage",
                                                 [] {
                                                     Track track = music();
                                                     track.event(Bytes{0xF4});
                                                     track.notes(60, 8);
                                                     return track;
                                                 }()),
                                           plays("a rest of 50 s after damage", [] {
                                               Track track = music();
                                               track.event(Bytes{0xF4});
                                               track.event(Bytes{0xB0, 0x07, 0x64});
                                               track.wait(50).notes(120, 0.5);
                                               return track;
                                           }())));

// What a list of files learns without keeping the events is what reading
// the songs gives.
TEST(SongEnd, SongInfoIsWhatTheSongHolds)
{
    std::vector<std::pair<std::string, Bytes>> files = {
        {"late", Track().notes(4, 0.5).wait(300).file()},
        {"damaged", sparseNotesAfterAStrayByte().file},
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(velmora::test::midiFile("real"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const Song song = parseMidiFile(bytes, name);
        const SongInfo info = parseSongInfo(bytes, name);
        EXPECT_EQ(info.lengthUs, song.lengthUs);
        EXPECT_EQ(info.title, song.title);
        EXPECT_EQ(info.copyright, song.copyright);
        EXPECT_EQ(info.hasNotes, song.hasNotes);
        EXPECT_EQ(info.damage, song.damage);
        EXPECT_EQ(info.damageCount, song.damageCount);
        EXPECT_EQ(info.cut, song.cut);
        EXPECT_EQ(info.warning, song.warning);
    }
}

}
}
