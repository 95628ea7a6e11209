/*
 * Turns lists of messages at absolute ticks into the bytes of a MIDI file held in memory. Each
 * track is first built in a buffer of its own, because its chunk header states a length known only
 * once the End of Track event is in. The small helpers append to the buffer they are given, and
 * the message loop turns absolute ticks into deltas from the message before.
 */
#include "midi/SmfWriter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velmora::midi {

namespace {

// Only the low `bytes` bytes of `value` are written; higher bits are dropped.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A variable-length quantity: seven bits a byte, the most significant first.
void putVariable(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    // Ten groups of seven bits hold any 64-bit value. They are collected lowest first and written
    // in reverse: 300 gives 0x2C and 0x02, written as 82 2C.
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// The longest delta a reader takes: four bytes of seven bits.
constexpr std::uint64_t kMaxDelta = 0x0FFFFFFF;

// A delta of any length: one longer than a reader takes is broken by empty
// text events (a day at 192 kHz needs a few hundred).
void putDelta(std::vector<std::uint8_t>& out, std::uint64_t delta)
{
    while (delta > kMaxDelta) {
        putVariable(out, kMaxDelta);
        // The filler event uses up the delta just written, so the rest counts on from its tick.
        out.insert(out.end(), {0xFF, 0x01, 0x00});
        delta -= kMaxDelta;
    }
    putVariable(out, delta);
}

// `bytes` must not be empty: front() is read unchecked, and writeSmf() refuses empty messages
// beforehand.
void putMessage(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.front() == 0xFF) {
        if (bytes.size() < 2)
            throw std::invalid_argument("a meta event without its type");
        out.push_back(0xFF);
        out.push_back(bytes[1]);
        putVariable(out, bytes.size() - 2);
        out.insert(out.end(), bytes.begin() + 2, bytes.end());
    } else if (bytes.front() == 0xF0) {
        out.push_back(0xF0);
        // The length counts the closing F7 but not the F0.
        putVariable(out, bytes.size() - 1);
        out.insert(out.end(), bytes.begin() + 1, bytes.end());
    } else {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

}

std::vector<std::uint8_t> writeSmf(int ticksPerQuarter, const std::vector<SmfTrack>& tracks, std::int64_t endTick)
{
    // A division with its top bit set would be read as an SMPTE frame rate.
    if (ticksPerQuarter < 1 || ticksPerQuarter > 0x7FFF)
        throw std::invalid_argument("a resolution of " + std::to_string(ticksPerQuarter) + " ticks per quarter note");
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
    putBigEndian(out, 6, 4);
    putBigEndian(out, tracks.size() == 1 ? 0 : 1, 2);
    putBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
    putBigEndian(out, static_cast<std::uint32_t>(ticksPerQuarter), 2);
    for (const SmfTrack& track : tracks) {
        std::vector<std::uint8_t> body;
        std::int64_t at = 0;
        for (const SmfMessage& message : track) {
            // Since `at` starts at 0, this also refuses a negative first tick; the cast to
            // unsigned below relies on it.
            if (message.tick < at)
                throw std::invalid_argument("a MIDI message at tick " + std::to_string(message.tick) + " after tick "
                                            + std::to_string(at));
            if (message.bytes.empty())
                throw std::invalid_argument("an empty MIDI message");
            putDelta(body, static_cast<std::uint64_t>(message.tick - at));
            putMessage(body, message.bytes);
            at = message.tick;
        }
        // An `endTick` before the last message gives a delta of 0.
        putDelta(body, static_cast<std::uint64_t>(std::max(endTick, at) - at));
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        putBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}
