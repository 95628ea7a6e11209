// A data set's MIDI: one tick a frame at every rate that allows it, and
// each stem's messages where the synthesizer heard them, its notes ending
// where the labels say (a pedal's hold, a key struck again, the song's end).
#include "render/StemMidi.h"
#include "engine/AudioFormat.h"
#include "midi/MidiFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace velmora::render {
namespace {

TEST(StemMidi, ATickIsOneFrameAtEveryRateThatAllowsIt)
{
    const struct {
        int rate;
        std::optional<FrameTicks> ticks;  // the one wanted, where it is known
        bool possible;
    } cases[] = {
        {44100, FrameTicks{22050, 500000}, true},
        {48000, FrameTicks{24000, 500000}, true},
        {8000, FrameTicks{4000, 500000}, true},
        {11025, {}, true},
        {22050, {}, true},
        {32000, {}, true},
        {88200, {}, true},
        {96000, {}, true},
        {176400, {}, true},
        {192000, {}, true},
        // Frames of a rate prime to a million need 44101 ticks a quarter.
        {44101, {}, false},
        {96001, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto ticks = frameTicks(c.rate);
        ASSERT_EQ(ticks.has_value(), c.possible);
        if (!ticks)
            continue;
        EXPECT_EQ(std::int64_t{ticks->usPerQuarter} * c.rate, std::int64_t{1'000'000} * ticks->ticksPerQuarter);
        EXPECT_GE(ticks->ticksPerQuarter, 1);
        EXPECT_LE(ticks->ticksPerQuarter, 32767);
        EXPECT_GE(ticks->usPerQuarter, 1);
        EXPECT_LE(ticks->usPerQuarter, 0xFFFFFF);
        if (c.ticks) {
            EXPECT_EQ(ticks->ticksPerQuarter, c.ticks->ticksPerQuarter);
            EXPECT_EQ(ticks->usPerQuarter, c.ticks->usPerQuarter);
        }
    }
}

using Heard = std::tuple<double, int, int, int>;  // seconds, status, data 1, data 2

// Channel 1: a program, key 60 struck again at 0.5 s, key 62 struck twice
// at once at 0.25 s, key 64 held by the sustain pedal from 1.2 s to 1.5 s,
// key 67 still down at the song's end (2 s), key 69 struck at the end.
// Channel 10: one drum. A GM System On for all_src.mid.
midi::Song everyEnding()
{
    midi::Song song;
    const auto at = [&](double seconds, int status, int data1, int data2 = 0) {
        song.events.push_back({std::llround(seconds * 1e6), static_cast<std::uint64_t>(status),
                               static_cast<std::uint64_t>(data1), static_cast<std::uint64_t>(data2)});
    };
    song.sysex.push_back({0x7E, 0x7F, 0x09, 0x01});
    song.events.push_back(midi::Event::systemExclusive(0, 0));
    at(0, 0xC0, 5);
    at(0, 0x90, 60, 100);
    at(0.1, 0x99, 36, 110);
    at(0.2, 0x89, 36);
    at(0.25, 0x90, 62, 90);
    at(0.25, 0x90, 62, 91);
    at(0.5, 0x90, 60, 100);
    at(0.75, 0x80, 62);
    at(1.0, 0x80, 60);
    at(1.0, 0x90, 64, 80);
    at(1.1, 0xB0, 64, 127);
    at(1.2, 0x90, 64, 0);
    at(1.5, 0xB0, 64, 0);
    at(1.8, 0x90, 67, 70);
    at(1.9, 0xE0, 0, 80);
    at(2.0, 0x90, 69, 70);
    song.lengthUs = 2'000'000;
    return song;
}

// What a reader hears in a written file, each time in seconds at `rate`.
std::vector<Heard> heard(const std::vector<std::uint8_t>& file, int rate)
{
    const midi::Song song = midi::parseMidiFile(file, "stem.mid");
    std::vector<Heard> messages;
    for (const midi::Event event : song.events)
        if (event.status != 0xF0)
            messages.emplace_back(static_cast<double>(engine::framesFromUs(event.timeUs, rate)) / rate,
                                  static_cast<int>(event.status), static_cast<int>(event.data1),
                                  static_cast<int>(event.data2));
    return messages;
}

TEST(StemMidi, EachStemHoldsItsChannelAsHeardWithEveryNoteEndingAtItsRelease)
{
    // The card renders at 96 kHz for a 192 kHz target.
    for (const auto [cardRate, targetRate] : {std::pair{44100, 44100}, std::pair{96000, 192000}}) {
        SCOPED_TRACE(targetRate);
        const midi::Song song = everyEnding();
        const std::vector<StemChannel> stems{{0, "S00", 5}, {9, "S01", 0}};
        const TrackMidi midi = trackMidi(song, {0, 2 * cardRate}, cardRate, targetRate, stems);
        ASSERT_EQ(midi.stems.size(), 2u);
        EXPECT_EQ(heard(midi.stems[0], targetRate),
                  (std::vector<Heard>{
                      {0, 0xC0, 5, 0},
                      {0, 0x90, 60, 100},
                      {0.25, 0x90, 62, 90},
                      {0.25, 0x90, 62, 91},
                      {0.25, 0x80, 62, 64},  // ended at once by the second
                      {0.5, 0x80, 60, 64},   // struck again
                      {0.5, 0x90, 60, 100},
                      {0.75, 0x80, 62, 64},
                      {1.0, 0x80, 60, 64},
                      {1.0, 0x90, 64, 80},
                      {1.1, 0xB0, 64, 127},
                      {1.5, 0x80, 64, 64},  // let go with the pedal
                      {1.5, 0xB0, 64, 0},
                      {1.8, 0x90, 67, 70},
                      {1.9, 0xE0, 0, 80},
                      {2.0, 0x80, 67, 64},  // released at the end
                  }));
        EXPECT_EQ(heard(midi.stems[1], targetRate), (std::vector<Heard>{{0.1, 0x99, 36, 110}, {0.2, 0x89, 36, 64}}));
        const midi::Song all = midi::parseMidiFile(midi.all, "all_src.mid");
        EXPECT_EQ(all.sysex, song.sysex) << "the song's system exclusive messages";
        EXPECT_EQ(heard(midi.all, targetRate).size(), 18u) << "both stems";
    }
}

}
}
