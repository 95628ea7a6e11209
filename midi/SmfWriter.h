#pragma once

// Writes Standard MIDI Files: tracks of messages at absolute ticks, one
// resolution for the file. What the program writes is its own (a data
// set's per-stem files), so the writer takes messages already checked.

#include <cstdint>
#include <vector>

namespace velmora::midi {

struct SmfMessage {
    std::int64_t tick = 0;  // from the file's start; never less than the message before in its track
    // A channel message (status and data bytes), a meta event (0xFF, its
    // type, its data) or a system exclusive message (0xF0, its data, 0xF7):
    // the writer puts in the lengths meta and system exclusive events need.
    std::vector<std::uint8_t> bytes;
};

using SmfTrack = std::vector<SmfMessage>;

// Format 0 for one track, 1 for more, at `ticksPerQuarter` (1..32767).
// Each track ends with End of Track at its last message's tick or at
// `endTick`, whichever is later. Every status byte is written (no running
// status); a delta longer than the four bytes readers take is broken by
// empty text events. Throws std::invalid_argument for a resolution out of range, a
// tick that goes back, or an empty message.
std::vector<std::uint8_t> writeSmf(int ticksPerQuarter, const std::vector<SmfTrack>& tracks, std::int64_t endTick = 0);

}
