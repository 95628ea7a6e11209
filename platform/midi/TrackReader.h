#pragma once

// Reads the events of one MTrk chunk, with times still in ticks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi::detail {

struct TrackEvent {
    std::int64_t tick = 0;
    std::uint8_t status = 0;  // 0x80..0xEF, or 0xF0 with `sysex` set
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t sysex = 0;
};

struct TempoChange {
    std::int64_t tick = 0;
    std::uint32_t usPerQuarter = 0;
};

struct Track {
    std::vector<TrackEvent> events;   // in file order, ticks never decrease
    std::vector<TempoChange> tempos;  // in file order
    std::int64_t endTick = 0;         // tick of the last complete event of any kind
    // The first non-blank text of each kind, as the file's raw bytes.
    std::string name;       // sequence/track name (meta 0x03)
    std::string firstText;  // text event (meta 0x01)
    std::string copyright;  // copyright notice (meta 0x02)
};

// Where a track chunk sits, for reading and for error messages.
struct TrackChunk {
    std::span<const std::uint8_t> body;  // the chunk's bytes that the file holds
    bool cutShort = false;               // the chunk claims more bytes than the file holds
    std::size_t fileOffset = 0;          // offset of body[0] in the file
    int number = 1;                      // 1-based, in file order
};

// Ticks beyond this are past any 24-hour song at any time division, so a
// track that reaches it is refused before tick arithmetic could overflow.
inline constexpr std::int64_t kMaxTick = std::int64_t{1} << 52;

// Reads one track. System exclusive payloads are appended to `sysex` and
// referenced by index. An event cut off by the end of a chunk that the file
// ends inside is dropped with everything after it (the file was truncated);
// one cut off by the end of a complete chunk means the track is damaged and
// throws MidiFileError starting with `name`. Pure; any thread.
Track readTrack(const TrackChunk& chunk, std::vector<std::vector<std::uint8_t>>& sysex,
                const std::string& name);

}
