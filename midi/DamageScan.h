#pragma once

// How the track reader judges bytes it cannot trust: which status bytes
// are damage, how many data bytes a message carries, and, reading ahead
// without moving, which of two readings of damaged bytes goes on cleanly
// further. The reader decodes; these only look.

#include <array>
#include <cstdint>
#include <span>

namespace velmora::midi::detail {

// Data bytes that follow each stray system common / real-time status
// (index: status - 0xF0). F4, F5 and the real-time bytes carry none.
inline constexpr std::array<int, 16> kSystemDataBytes = {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Data bytes of a channel message with this status (1 or 2).
int channelDataBytes(std::uint8_t status);

// System common and real-time bytes have no place in a file (F0, F7 and FF
// mean something else there); files carry them only through damage.
bool isStraySystemByte(std::uint8_t b);

// Status bytes MIDI leaves undefined: no device sends them, so in a file
// they are damage, most often to a channel status byte (F5 for 95).
bool isUndefinedStatus(std::uint8_t b);

// After an undefined status byte, with `rest` the bytes that follow it:
// how many data bytes (1 or 2) of a channel message whose status it
// replaced come first, or 0 when the bytes read better as a stray byte's
// usual company (a delta time, or a whole event).
int dataBytesOfALostMessage(std::span<const std::uint8_t> rest);

// Whether `rest` starts with a complete event without a delta time: a
// status byte with all its data bytes, a meta or sysex header, or another
// stray byte.
bool wholeEventFollows(std::span<const std::uint8_t> rest);

}
