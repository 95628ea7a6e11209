#pragma once

// Reads the events of one MTrk chunk, with times still in ticks.

#include "midi/Damage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi::detail {

struct TempoChange {
    std::int64_t tick = 0;
    std::uint32_t usPerQuarter = 0;
};

// What a track holds besides its events, which go to an EventSink.
struct Track {
    std::vector<TempoChange> tempos;  // in file order
    std::int64_t endTick = 0;         // tick of the last complete event of any kind
    std::size_t eventCount = 0;       // channel and system exclusive events passed on
    std::size_t sysexCount = 0;       // of which system exclusive
    std::size_t endOfTrackAt = 0;     // bytes up to and including End-of-Track; 0 without one
    // Where the reading recovered from damage, with the tick it had reached
    // (Damage::timeUs unset), in file order. Recoveries at the tick of the
    // one before are not kept, nor any past kMaxTrackDamage: damageCount
    // counts them all.
    std::vector<std::pair<std::int64_t, Damage>> damage;
    std::size_t damageCount = 0;
    // Tick of its last sound (SoundEvents, its own pedals), -1 without one,
    // and whether a note starts in it. On the drum channel only note starts
    // count there; its last note start and its last note end (or pedal
    // release) are kept apart, -1 without one.
    std::int64_t lastSoundTick = -1;
    std::int64_t lastDrumStartTick = -1;
    std::int64_t lastDrumEndTick = -1;
    bool hasNotes = false;
    // Tick of its first note-on, -1 without one.
    std::int64_t firstNoteTick = -1;
    // Loop points a game's player would loop by, -1 where there is none: the
    // first controller 111, and the first marker (meta 0x06) reading
    // "loopStart" or "loopEnd" (any case, blanks around ignored).
    std::int64_t loopControllerTick = -1;
    std::int64_t loopStartMarkerTick = -1;
    std::int64_t loopEndMarkerTick = -1;
    // The first non-blank text of each kind, as the file's raw bytes.
    std::string name;       // sequence/track name (meta 0x03)
    std::string firstText;  // text event (meta 0x01)
    std::string copyright;  // copyright notice (meta 0x02)
};

inline constexpr std::size_t kMaxTrackDamage = 1024;

// Receives a track's events in file order (ticks never decrease).
class EventSink {
public:
    virtual void channel(std::int64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // The payload without the leading F0 and trailing F7; never empty.
    virtual void systemExclusive(std::int64_t tick, std::vector<std::uint8_t> payload) = 0;

protected:
    ~EventSink() = default;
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

// Reads one track, passing its events to `sink` (none when null: a first
// pass that only learns the tempos, length and texts). An event cut off by
// the end of a chunk that the file ends inside is dropped with everything
// after it (the file was truncated); one cut off by the end of a complete
// chunk means the track is damaged and throws MidiFileError starting with
// `name`. Reading the same chunk twice gives the same result. Pure; any thread.
Track readTrack(const TrackChunk& chunk, EventSink* sink, const std::string& name);

class TrackParser;

// The same reading, an event at a time, for merging tracks as they are
// read. The chunk, sink and name must outlive it.
class TrackStream {
public:
    TrackStream(const TrackChunk& chunk, EventSink& sink, const std::string& name);
    ~TrackStream();
    TrackStream(TrackStream&&) noexcept;

    // Reads the next event (a meta event passes nothing to the sink, a
    // channel event may also close a pending sysex); false once the track
    // has ended.
    bool step();

private:
    std::unique_ptr<TrackParser> parser_;
};

}
