// The Standard MIDI Files the program writes, read back by its own reader:
// every delta however long, meta and system exclusive lengths, one track or
// several; what it cannot write is refused.
#include "midi/SmfWriter.h"
#include "midi/MidiFile.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::midi {
namespace {

// At 500 ticks a quarter of 5000 us, a tick is 10 us: the longest delta
// here lasts 45 minutes.
constexpr int kTicksPerQuarter = 500;
constexpr std::int64_t kUsPerTick = 10;

TEST(SmfWriter, WhatItWritesReadsBackAtEveryTickWithItsSysexAndItsTracks)
{
    // Deltas at the edges of one, two, three and four bytes of length, and
    // one longer than four bytes hold (a day's silence at 192 kHz is 60
    // times as long).
    const std::int64_t ticks[] = {0,
                                  127,
                                  128 + 127,
                                  16383 + 255,
                                  16384 + 16383,
                                  2097152 + 16384 + 16383,
                                  0x0FFFFFFF + 2097152 + 16384 + 16383 + 5};
    SmfTrack melody;
    for (std::size_t i = 0; i < std::size(ticks); ++i)
        melody.push_back({ticks[i], {0x90, static_cast<std::uint8_t>(60 + i), 100}});
    melody.push_back({ticks[std::size(ticks) - 1], {0xC0, 5}});
    SmfTrack conductor{{0, {0xFF, 0x03, 'T', 'u', 'n', 'e'}},
                       {0, {0xFF, 0x51, 0x00, 0x13, 0x88}},
                       {10, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}};

    const auto bytes = writeSmf(kTicksPerQuarter, {conductor, melody}, ticks[std::size(ticks) - 1] + 500);
    const Song song = parseMidiFile(bytes, "written.mid");
    EXPECT_EQ(song.damageCount, 0u) << "nothing the reader had to get past";
    EXPECT_EQ(song.title, "Tune");
    EXPECT_EQ(song.lengthUs, (ticks[std::size(ticks) - 1] + 500) * kUsPerTick) << "End of Track at the end tick";
    ASSERT_EQ(song.sysex.size(), 1u);
    EXPECT_EQ(song.sysex[0], (std::vector<std::uint8_t>{0x7E, 0x7F, 0x09, 0x01}));
    std::vector<std::pair<std::int64_t, int>> notes;
    for (const Event event : song.events)
        if ((event.status & 0xF0) == 0x90)
            notes.emplace_back(event.timeUs / kUsPerTick, static_cast<int>(event.data1));
    ASSERT_EQ(notes.size(), std::size(ticks));
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(notes[i], std::make_pair(ticks[i], static_cast<int>(60 + i)));

    const auto alone = writeSmf(kTicksPerQuarter, {melody});
    EXPECT_EQ(alone[9], 0) << "format 0 for one track";
    EXPECT_EQ(bytes[9], 1) << "format 1 for several";
}

TEST(SmfWriter, RefusesWhatNoFileCanHold)
{
    const struct {
        const char* what;
        int ticksPerQuarter;
        SmfTrack track;
    } cases[] = {
        {"no resolution", 0, {}},
        {"a resolution past 15 bits", 32768, {}},
        {"a tick that goes back", 480, {{10, {0x90, 60, 100}}, {9, {0x80, 60, 0}}}},
        {"an empty message", 480, {{0, {}}}},
        {"a meta event without its type", 480, {{0, {0xFF}}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(writeSmf(c.ticksPerQuarter, {c.track}), std::invalid_argument) << c.what;
}

}
}
