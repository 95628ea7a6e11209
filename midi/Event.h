#pragma once

#include <cstdint>

namespace velmora::midi {

// One event the synthesizer must hear, timed from the start of its song.
struct Event {
    std::int64_t timeUs : 38 = 0;  // from the start of the song (at most 24 hours)
    std::uint64_t status : 8 = 0;  // 0x80..0xEF channel message, or 0xF0 system exclusive
    std::uint64_t data1 : 7 = 0;
    std::uint64_t data2 : 7 = 0;
    std::uint64_t sysexHigh : 4 = 0;  // for 0xF0: index into Song::sysex is data1, data2, sysexHigh

    std::uint32_t sysex() const { return static_cast<std::uint32_t>(data1 | data2 << 7 | sysexHigh << 14); }
    static Event systemExclusive(std::int64_t timeUs, std::uint32_t index)
    {
        return {timeUs, 0xF0, index & 0x7F, (index >> 7) & 0x7F, index >> 14};
    }
    friend bool operator==(const Event&, const Event&) = default;
};
static_assert(sizeof(Event) == 8);

}
