#pragma once

// The outer structure of a MIDI file: an optional RIFF RMID wrapper, the
// MThd header and the list of track chunks.

#include "platform/midi/TrackReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi::detail {

struct SmfLayout {
    int format = 0;
    std::uint16_t division = 0;
    std::vector<TrackChunk> tracks;  // at most as many as the header announces
};

// Finds the header and the track chunks. Unknown chunks and bytes after the
// last chunk are skipped; a header announcing more tracks than the file
// holds yields the ones present. Throws MidiFileError starting with `name`
// when the bytes are not a MIDI file or the header is unusable.
// Pure; any thread. The spans point into `bytes`.
SmfLayout readLayout(std::span<const std::uint8_t> bytes, const std::string& name);

}
