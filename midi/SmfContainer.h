#pragma once

// The outer structure of a MIDI file: an optional RIFF RMID wrapper, the
// MThd header and the track chunks.

#include "midi/TrackReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::midi::detail {

struct SmfLayout {
    int format = 0;
    std::uint16_t division = 0;
    std::span<const std::uint8_t> bytes;  // from MThd to the end of the file
    std::size_t fileOffset = 0;           // offset of bytes[0] in the file
    std::size_t firstChunk = 0;           // offset in `bytes` of the chunk after MThd
    std::optional<Damage> headerDamage;   // a header length that did not fit
};

// The most track chunks a file may hold: what the header's count can say.
inline constexpr int kMaxTracks = 65535;

// Finds the header. Throws MidiFileError starting with `name` when the
// bytes are not a MIDI file or the header is unusable.
// Pure; any thread. The spans point into `bytes`.
SmfLayout readLayout(std::span<const std::uint8_t> bytes, const std::string& name);

// The first MTrk chunk at or after `pos`, skipping chunks of other kinds;
// `pos` moves past it. Empty when no further track chunk is there.
std::optional<TrackChunk> nextTrackChunk(const SmfLayout& layout, std::size_t& pos, int number);

}
