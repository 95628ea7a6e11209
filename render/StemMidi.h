#pragma once

// The MIDI of a data set's track as it sounds in the audio: each stem's
// channel messages where the synthesizer heard them (after loops, tempo
// and trim), and every stem together. One tick is one frame of the
// target: the resolution and the one tempo are chosen so, and a note's
// ticks are its onset and offset frames in the notes' rows.

#include "render/NoteRows.h"
#include "render/StemChannels.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::render {

// A resolution and a tempo at which one tick lasts one frame at a rate.
struct FrameTicks {
    int ticksPerQuarter = 0;  // 1..32767
    int usPerQuarter = 0;     // 1..16777215
};

// The tempo nearest 120 beats a minute that makes a tick one frame at
// `sampleRate` (44100 Hz: 22050 ticks a quarter note of 500000 us); none
// for a rate no Standard MIDI File can count in whole ticks (one whose
// frames need more than 32767 ticks a quarter note, 44101 Hz say).
std::optional<FrameTicks> frameTicks(int sampleRate);

struct TrackMidi {
    // One Standard MIDI File per stem, in the stems' order: format 0, the
    // tempo, the stem's General MIDI name and its channel's messages.
    std::vector<std::vector<std::uint8_t>> stems;
    // Format 1: the tempo and the song's system exclusive messages, then
    // one track per stem as in its own file.
    std::vector<std::uint8_t> all;
};

// `song` played alone in its target as `placement` says, at `cardRate`,
// its target at `targetRate` (which frameTicks must take). Note-ons are at
// the rows' onset frames and note-offs at their offsets (a pedal's hold
// included, so the pedal messages that stay change nothing); the other
// channel messages where they were sent; nothing at or after the song's end.
TrackMidi trackMidi(const midi::Song& song, const SongPlacement& placement, int cardRate, int targetRate,
                    const std::vector<StemChannel>& stems);

}
