#include "midi/DamageScan.h"

#include <algorithm>
#include <cstddef>

namespace velmora::midi::detail {

namespace {

// How far ahead a damaged status byte's reading is judged, and how many
// clean events the reading that skips a lost message's data must reach.
constexpr int kCleanEventsLooked = 4;
constexpr int kCleanEventsNeeded = 2;

// Events that read cleanly from `at` on, each a delta time and a status
// byte with all it needs, stray system bytes included (running status
// ends the count: it reads cleanly from almost anything), up to
// kCleanEventsLooked.
int cleanEventsFrom(std::span<const std::uint8_t> rest, std::size_t at, bool delta)
{
    int events = 0;
    while (events < kCleanEventsLooked) {
        if (delta) {
            int length = 0;
            while (at < rest.size() && rest[at] >= 0x80 && length < 3)
                ++at, ++length;
            if (at >= rest.size() || rest[at] >= 0x80)
                return events;
            ++at;
        }
        delta = true;
        if (at >= rest.size() || rest[at] < 0x80)
            return events;
        const std::uint8_t status = rest[at++];
        std::size_t length = 0;
        if (status < 0xF0) {
            length = static_cast<std::size_t>(channelDataBytes(status));
            for (std::size_t i = 0; i < length; ++i)
                if (at + i >= rest.size() || rest[at + i] >= 0x80)
                    return events;
        } else if (isStraySystemByte(status)) {
            length = static_cast<std::size_t>(kSystemDataBytes[status - 0xF0]);  // read past like any other
        } else if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            if (status == 0xFF && (at >= rest.size() || rest[at++] >= 0x80))
                return events;
            std::size_t bytes = 0;
            for (int i = 0; i < 4 && at < rest.size(); ++i) {
                bytes = bytes << 7 | (rest[at] & 0x7F);
                if (rest[at++] < 0x80)
                    break;
            }
            length = bytes;
        } else {
            return events;
        }
        if (length > rest.size() - std::min(at, rest.size()))
            return events;
        at += length;
        ++events;
    }
    return events;
}

}

int channelDataBytes(std::uint8_t status)
{
    const int kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

bool isStraySystemByte(std::uint8_t b)
{
    return b >= 0xF1 && b <= 0xFE && b != 0xF7;
}

bool isUndefinedStatus(std::uint8_t b)
{
    return b == 0xF4 || b == 0xF5 || b == 0xF9 || b == 0xFD;
}

int dataBytesOfALostMessage(std::span<const std::uint8_t> rest)
{
    const int asStray = std::max(cleanEventsFrom(rest, 0, true), cleanEventsFrom(rest, 0, false));
    int best = 0, bestEvents = std::max(asStray, kCleanEventsNeeded - 1);
    for (int lost = 2; lost >= 1; --lost) {
        if (rest.size() <= static_cast<std::size_t>(lost) || rest[0] >= 0x80 || rest[lost - 1] >= 0x80)
            continue;
        if (const int events = cleanEventsFrom(rest, static_cast<std::size_t>(lost), true); events > bestEvents)
            best = lost, bestEvents = events;
    }
    return best;
}

bool wholeEventFollows(std::span<const std::uint8_t> rest)
{
    const std::uint8_t status = rest[0];
    if (status < 0x80)
        return false;
    if (status == 0xF0 || status == 0xF7 || isStraySystemByte(status))
        return true;
    if (status == 0xFF)
        return rest.size() >= 2 && rest[1] < 0x80;
    const std::size_t count = channelDataBytes(status);
    if (rest.size() <= count)
        return false;
    for (std::size_t i = 1; i <= count; ++i)
        if (rest[i] >= 0x80)
            return false;
    return true;
}

}
