// Game-music loops found from either convention, looped with the state at
// the loop's start put back at every jump, and songs transposed, sped up
// and trimmed, checked on the event stream the sequencer gets.

#include "midi/arrange/Arrangement.h"
#include "midi/MidiFile.h"
#include "midi/arrange/LoopPoints.h"
#include "midi/arrange/LoopRestore.h"
#include "tests/midi/SongChecks.h"
#include "tests/support/LoopMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {
namespace {

using velmora::test::LoopMarking;

constexpr std::int64_t kSecond = 1'000'000;

Song parse(const std::string& bytes)
{
    return parseMidiFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "game.mid");
}

Song looped(LoopMarking marking, int loops, std::int64_t fadeUs, double tempo = 1.0)
{
    Arrangement arrangement;
    arrangement.loops = loops;
    arrangement.fadeUs = fadeUs;
    arrangement.tempo = tempo;
    return arrange(parse(velmora::test::loopMidi(marking)), arrangement, "game.mid");
}

std::vector<Event> eventsAt(const Song& song, std::int64_t timeUs)
{
    std::vector<Event> at;
    for (const Event e : song.events)
        if (e.timeUs == timeUs)
            at.push_back(e);
    return at;
}

std::vector<int> keysStarted(const Song& song, int channel)
{
    std::vector<int> keys;
    for (const Event e : song.events)
        if (e.status == static_cast<std::uint64_t>(0x90 | channel) && e.data2 > 0)
            keys.push_back(static_cast<int>(e.data1));
    return keys;
}

TEST(LoopPoints, FoundFromEitherConventionAndRefusedWithoutLength)
{
    struct Case {
        LoopMarking marking;
        std::optional<LoopPoints> loop;
    };
    const Case cases[] = {
        {LoopMarking::Controller111, LoopPoints{2 * kSecond, 6 * kSecond, LoopPoints::Convention::Controller111}},
        {LoopMarking::Markers, LoopPoints{2 * kSecond, 6 * kSecond, LoopPoints::Convention::Markers}},
        {LoopMarking::None, std::nullopt},
        {LoopMarking::EmptyLoop, LoopPoints{2 * kSecond, 2 * kSecond, LoopPoints::Convention::Markers}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.marking));
        const std::string file = velmora::test::loopMidi(c.marking);
        const Song song = parse(file);
        EXPECT_EQ(findLoopPoints(song), c.loop);
        // The pass without events finds the same marks.
        EXPECT_EQ(parseSongInfo(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "game.mid")
                      .loopMarks,
                  song.loopMarks);
    }
    const Song empty = parse(velmora::test::loopMidi(LoopMarking::EmptyLoop));
    try {
        Arrangement arrangement;
        arrangement.loops = 2;
        arrange(empty, arrangement, "game.mid");
        FAIL() << "a loop without length was arranged";
    } catch (const MidiFileError& e) {
        EXPECT_STREQ(e.what(),
                     "game.mid: the loop has no length (from its loopStart marker at 2.000 s to its "
                     "loopEnd at 2.000 s), so looping it would never end");
    }
}

// What the loop changed goes back to its value at the loop's start, or to
// the reset value where the song had set none; a pedal down at the start
// goes down again (the jump lifts it); data entry is not replayed.
TEST(LoopRestore, PutsBackWhatTheLoopChanged)
{
    const EventList events = {
        {0, 0xB0, 7, 80},           {0, 0xB1, 64, 127},     {0, 0xC2, 5, 0},  // before the loop
        {kSecond, 0xB0, 7, 20},     {kSecond, 0xB0, 10, 0}, {kSecond, 0xB0, 6, 5},
        {kSecond, 0xB1, 64, 0},     {kSecond, 0xD3, 90, 0},  // in it
        {3 * kSecond, 0xB0, 11, 1},                          // after it
    };
    const std::vector<Event> expected = {{0, 0xB0, 7, 80}, {0, 0xB0, 10, 64}, {0, 0xB1, 64, 127}, {0, 0xD3, 0, 0}};
    EXPECT_EQ(loopRestoreEvents(events, kSecond, 2 * kSecond), expected);
}

TEST(Arrangement, LoopedLengthIsIntroPlusLoopsPlusFade)
{
    for (const LoopMarking marking : {LoopMarking::Controller111, LoopMarking::Markers}) {
        SCOPED_TRACE(static_cast<int>(marking));
        // intro 2 s + 3 x loop 4 s + fade 8 s
        const Song song = looped(marking, 3, 8 * kSecond);
        EXPECT_EQ(song.lengthUs, 22 * kSecond);
        EXPECT_EQ(song.fadeOutUs, 8 * kSecond);
        EXPECT_EQ(arrangeInfo(parse(velmora::test::loopMidi(marking)), {3, 8 * kSecond}, "game.mid").lengthUs,
                  22 * kSecond);
        test::expectWellFormed(song);
        EXPECT_LT(song.events.back().timeUs, 22 * kSecond);
        // The loop's note at 2 s plays in each pass and in the fade: 2, 6, 10, 14, 18 s.
        std::vector<std::int64_t> starts;
        for (const Event e : song.events)
            if (e.status == 0x90 && e.data1 == 64)
                starts.push_back(e.timeUs);
        EXPECT_EQ(starts,
                  (std::vector<std::int64_t>{2 * kSecond, 6 * kSecond, 10 * kSecond, 14 * kSecond, 18 * kSecond}));
        // What follows the loop's end never plays.
        const auto keys = keysStarted(song, 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 76), 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 60), 1);
    }
    // Twice as fast: (2 + 12) / 2 + 8, the fade in real seconds.
    EXPECT_EQ(looped(LoopMarking::Markers, 3, 8 * kSecond, 2.0).lengthUs, 15 * kSecond);
}

TEST(Arrangement, JumpReleasesNotesAndPutsBackTheStateAtTheLoopStart)
{
    const Song song = looped(LoopMarking::Controller111, 2, 0);
    EXPECT_EQ(song.lengthUs, 10 * kSecond);
    const std::vector<Event> jump = eventsAt(song, 6 * kSecond);
    // Key 72, whose note-off lies at the loop's end, is released; then the
    // program, the loop's own mark and the bend the loop changed go back
    // to their values at its start; then the loop plays again.
    const std::vector<Event> expected = {
        {6 * kSecond, 0x80, 72, 0},      {6 * kSecond, 0xC0, 0, 0},    {6 * kSecond, 0xB0, 111, 0},
        {6 * kSecond, 0xE0, 0x00, 0x40}, {6 * kSecond, 0x90, 64, 100}, {6 * kSecond, 0xB0, 111, 0},
    };
    EXPECT_EQ(jump, expected);
    // Without a fade the song ends hard at the end of its last pass.
    EXPECT_EQ(song.fadeOutUs, 0);
}

// The loop's notes come at the same places in every pass: after the jump
// the tempo is the loop start's again, not the faster one its end had.
TEST(Arrangement, EveryPassPlaysAtTheTemposOfTheFirst)
{
    const Song song = parse(velmora::test::tempoChangeLoopMidi());
    EXPECT_EQ(findLoopPoints(song), (LoopPoints{2 * kSecond, 4'500'000, LoopPoints::Convention::Markers}));
    Arrangement twice;
    twice.loops = 2;
    twice.fadeUs = 0;
    const Song looped = arrange(song, twice, "tempo.mid");
    EXPECT_EQ(looped.lengthUs, 7 * kSecond);
    std::vector<std::pair<int, std::int64_t>> starts;
    for (const Event e : looped.events)
        if (e.status == 0x90 && e.data2 > 0)
            starts.emplace_back(static_cast<int>(e.data1), e.timeUs);
    const std::vector<std::pair<int, std::int64_t>> expected = {
        {60, 0}, {64, 2'500'000}, {67, 3'250'000}, {64, 5'000'000}, {67, 5'750'000}};
    EXPECT_EQ(starts, expected);
}

TEST(Arrangement, SongWithoutLoopPointsPlaysOnceAndSaysSo)
{
    const Song song = looped(LoopMarking::None, 3, 8 * kSecond);
    EXPECT_TRUE(song.loopsMissing);
    EXPECT_FALSE(song.fadeOutUs);
    EXPECT_EQ(song.lengthUs, 6 * kSecond);
}

TEST(Arrangement, TransposeLeavesDrumsAloneAndDropsNotesOffTheKeyboard)
{
    Arrangement up;
    up.transpose = 5;
    const Song plain = parse(velmora::test::loopMidi(LoopMarking::None));
    const Song song = arrange(plain, up, "game.mid");
    EXPECT_EQ(keysStarted(song, 0), (std::vector<int>{65, 69, 72, 77}));
    EXPECT_EQ(keysStarted(song, 9), keysStarted(plain, 9));
    EXPECT_EQ(song.lengthUs, plain.lengthUs);

    Song edge;
    edge.events = {{0, 0x90, 120, 100}, {0, 0x90, 100, 100}, {kSecond, 0x80, 120, 0}, {kSecond, 0x80, 100, 0}};
    edge.lengthUs = kSecond;
    Arrangement octaveUp;
    octaveUp.transpose = 12;
    const EventList expected = {{0, 0x90, 112, 100}, {kSecond, 0x80, 112, 0}};
    EXPECT_EQ(arrange(edge, octaveUp, "edge.mid").events, expected);
}

TEST(Arrangement, TempoScalesEveryTimeAndTrimStartDropsTheLeadingSilence)
{
    const Song plain = parse(velmora::test::loopMidi(LoopMarking::None));
    Arrangement twice;
    twice.tempo = 2.0;
    const Song fast = arrange(plain, twice, "game.mid");
    EXPECT_EQ(fast.lengthUs, 3 * kSecond);
    ASSERT_EQ(fast.events.size(), plain.events.size());
    for (std::size_t i = 0; i < plain.events.size(); ++i)
        EXPECT_EQ(fast.events[i].timeUs, std::llround(plain.events[i].timeUs / 2.0));

    Arrangement trim;
    trim.trimStart = true;
    const Song late = parse(velmora::test::lateStartMidi(1500));
    EXPECT_EQ(late.firstNoteUs, 1'500'000);
    const Song trimmed = arrange(late, trim, "late.mid");
    EXPECT_EQ(trimmed.lengthUs, 2 * kSecond);
    EXPECT_EQ(trimmed.firstNoteUs, 0);
    EXPECT_EQ(trimmed.events[0], (Event{0, 0xC0, 0, 0}));  // the program before it stays
    EXPECT_EQ(trimmed.events[1], (Event{0, 0x90, 60, 100}));
    // Looped, the trim stops at the loop's start: the intro stays whole.
    trim.loops = 1;
    trim.fadeUs = 0;
    EXPECT_EQ(arrange(parse(velmora::test::loopMidi(LoopMarking::Markers, 500)), trim, "game.mid").lengthUs,
              6 * kSecond);
}

}
}
