/*
 * Packs events into a flat byte array and rebuilds them on demand. Appending stores each time as
 * an offset from the current block's base time, opening a new block when that cannot be done;
 * reading finds the block by binary search and adds its base back. The two vectors must change
 * together, since an offset means nothing without the block that covers its index.
 */
#include "midi/EventList.h"

#include <algorithm>
#include <cassert>

namespace velmora::midi {

// Five bytes, least significant first: the offset from the block's start
// (18 bits), the message kind (3 bits: 0x8..0xE, or 7 for 0xF0), the channel
// or, for system exclusive, the top of the payload's index (4 bits), then
// the two data bytes (7 bits each). Bit 39 is unused.
void EventList::push_back(const Event& event)
{
    assert(event.status >= 0x80 && (event.status < 0xF0 || event.status == 0xF0));
    const std::size_t index = size();
    std::int64_t offset = blocks_.empty() ? -1 : event.timeUs - blocks_.back().baseUs;
    // The -1 of an empty list forces the first block. An offset of 262143 still fits; 262144 opens
    // a block, as does a time before the base.
    if (offset < 0 || offset >= (std::int64_t{1} << kOffsetBits) || index - blocks_.back().first >= kMaxBlockEvents) {
        blocks_.push_back({index, event.timeUs});
        offset = 0;
    }
    const bool sysex = event.status >= 0xF0;
    const std::uint64_t kind = sysex ? 7 : (event.status >> 4) - 8;
    const std::uint64_t low = sysex ? event.sysexHigh : event.status & 0x0F;
    // Data bytes must be at most 0x7F: an eighth bit in data1 would land in data2's field.
    const std::uint64_t bits = static_cast<std::uint64_t>(offset) | kind << 18 | low << 21
        | std::uint64_t{event.data1} << 25 | std::uint64_t{event.data2} << 32;
    for (std::size_t i = 0; i < kPackedBytes; ++i)
        packed_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void EventList::clear()
{
    packed_.clear();
    blocks_.clear();
}

void EventList::truncate(std::size_t count)
{
    if (count >= size())
        return;
    packed_.resize(count * kPackedBytes);
    // A block that starts before the cut stays, so later appends can continue it.
    while (!blocks_.empty() && blocks_.back().first >= count)
        blocks_.pop_back();
}

std::size_t EventList::blockOf(std::size_t index) const
{
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                        [](std::size_t i, const Block& b) { return i < b.first; });
    // With blocks starting at 0 and 4096, index 4095 gives block 0 and 4096 gives block 1. The
    // list must not be empty.
    return static_cast<std::size_t>(after - blocks_.begin()) - 1;
}

Event EventList::decode(std::size_t index, std::size_t block) const
{
    const std::uint8_t* p = packed_.data() + index * kPackedBytes;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kPackedBytes; ++i)
        bits |= std::uint64_t{p[i]} << (8 * i);
    const std::uint64_t kind = bits >> 18 & 0x7;
    const std::uint64_t low = bits >> 21 & 0xF;
    Event e;
    e.timeUs = blocks_[block].baseUs + static_cast<std::int64_t>(bits & ((1u << kOffsetBits) - 1));
    // Status 0x93 was stored as kind 1 and low 3, and comes back as (1 + 8) << 4 | 3.
    e.status = kind == 7 ? 0xF0 : (kind + 8) << 4 | low;
    e.data1 = bits >> 25 & 0x7F;
    e.data2 = bits >> 32 & 0x7F;
    e.sysexHigh = kind == 7 ? low : 0;
    return e;
}

}
