#pragma once

// Where a song loops, from the marks its file holds (LoopMarks.h). Two
// conventions are read: controller 111 marks the loop's start and the song
// loops to it from its end; markers "loopStart" and "loopEnd" mark both
// ends (a song without "loopEnd" loops from its end, one without
// "loopStart" to its beginning). A file with both kinds loops by its
// markers, which say more.

#include "midi/MidiFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::midi {

struct LoopPoints {
    enum class Convention : std::uint8_t { Controller111, Markers };
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;  // the jump back happens here; events from here on never play
    Convention convention = Convention::Markers;
    friend bool operator==(const LoopPoints&, const LoopPoints&) = default;
};

// Nothing when the file marks no loop. The end is at most the song's end.
std::optional<LoopPoints> findLoopPoints(const SongInfo& song);

// Throws MidiFileError starting with `name` when the loop has no length
// (its end at or before its start): looping it would never end.
void requireLoopLength(const LoopPoints& loop, const std::string& name);

}
