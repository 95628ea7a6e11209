#pragma once

// Converts ticks to microseconds for one tempo map.

#include "midi/TrackReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::midi::detail {

class TempoMap {
public:
    // `division` is the MThd field: ticks per quarter note, or with the top
    // bit set a negative SMPTE frame rate (24, 25, 29 = 29.97, 30) and ticks
    // per frame, in which case `changes` are ignored. `changes` must be in
    // the order they apply; several at one tick leave the last in force.
    // Throws MidiFileError starting with `name` for an unusable division.
    TempoMap(std::uint16_t division, std::vector<TempoChange> changes, const std::string& name);

    // Microseconds at `tick` (0 <= tick <= kMaxTick), rounded to the nearest.
    // Anything past kMaxSongLengthUs comes back as kMaxSongLengthUs + 1, so
    // callers only compare against the limit. Pure; any thread.
    std::int64_t toUs(std::int64_t tick) const;

    // The same, for ticks that never decrease from one call to the next:
    // `segment` (start at 0) remembers where the last one was found.
    std::int64_t toUs(std::int64_t tick, std::size_t& segment) const;

private:
    struct Segment {
        std::int64_t tick = 0;
        std::int64_t scaledUs = 0;  // microseconds times the division, exact
        std::int64_t usPerQuarter = 0;
    };

    std::int64_t ppqnToUs(std::int64_t tick, const Segment& segment) const;

    bool smpte_ = false;
    std::int64_t ticksPerQuarter_ = 0;
    std::int64_t limitScaled_ = 0;   // (kMaxSongLengthUs + 1) * ticksPerQuarter_
    std::vector<Segment> segments_;  // PPQN: ticks ascending, first at tick 0
    // SMPTE: microseconds = tick * usNum_ / usDen_.
    std::int64_t usNum_ = 0;
    std::int64_t usDen_ = 1;
    std::int64_t maxSmpteTick_ = 0;
};

}
