#pragma once

// The marks by which game music says where its loop lies, as a file holds
// them. LoopPoints.h decides which of them a song loops by.

#include <cstdint>

namespace velmora::midi {

// The controller whose first appearance marks the loop's start; the player
// jumps back to it from the song's end.
inline constexpr int kLoopController = 111;

// Song times of the first of each mark, -1 where the file has none.
struct LoopMarks {
    std::int64_t controllerUs = -1;   // controller 111, on any channel
    std::int64_t startMarkerUs = -1;  // marker (meta 0x06) "loopStart", any case
    std::int64_t endMarkerUs = -1;    // marker "loopEnd"
    friend bool operator==(const LoopMarks&, const LoopMarks&) = default;
};

}
