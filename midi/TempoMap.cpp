/*
 * Builds a table of tempo segments, or a single ratio for SMPTE divisions, and uses it to turn
 * ticks into microseconds. Segment starts are kept multiplied by the division, so rounding happens
 * once, in the final conversion, and does not add up over tempo changes. Products and sums are
 * capped on the way, and a result at the cap comes back as kBeyondLimit.
 */
#include "midi/TempoMap.h"

#include "midi/MidiFile.h"

#include <algorithm>

namespace velmora::midi::detail {
namespace {

constexpr std::int64_t kDefaultUsPerQuarter = 500000;
constexpr std::int64_t kBeyondLimit = kMaxSongLengthUs + 1;

// a * b capped at `limit`, for non-negative operands.
std::int64_t cappedProduct(std::int64_t a, std::int64_t b, std::int64_t limit)
{
    constexpr std::int64_t kSafeFactor = std::int64_t{1} << 31;  // both below: no overflow, no division
    // When a > limit / b the product exceeds the limit, so it is never computed; otherwise it
    // fits.
    if ((a >= kSafeFactor || b >= kSafeFactor) && b != 0 && a > limit / b)
        return limit;
    return std::min(a * b, limit);
}

}

TempoMap::TempoMap(std::uint16_t division, std::vector<TempoChange> changes, const std::string& name)
{
    // The high byte is the negated frame rate: 0xE728 is 25 frames of 40 ticks, so 1000 ticks a
    // second.
    if (division & 0x8000) {
        smpte_ = true;
        const int framesPerSecond = -static_cast<std::int8_t>(division >> 8);
        const std::int64_t ticksPerFrame = division & 0xFF;
        if (ticksPerFrame == 0)
            throw MidiFileError(name + ": the header's time division has zero ticks per frame");
        switch (framesPerSecond) {
        case 24:
        case 25:
        case 30:
            usNum_ = 1'000'000;
            usDen_ = framesPerSecond * ticksPerFrame;
            break;
        case 29:  // 29.97 frames per second (drop-frame)
            usNum_ = 1'001'000'000;
            usDen_ = 30'000 * ticksPerFrame;
            break;
        default:
            throw MidiFileError(name + ": the header's time division has an unknown frame rate ("
                                + std::to_string(framesPerSecond) + " frames per second)");
        }
        // Ticks above this are past the limit anyway; toUs() tests for them before multiplying,
        // which keeps the product small.
        maxSmpteTick_ = kBeyondLimit * usDen_ / usNum_ + 1;
        return;
    }

    if (division == 0)
        throw MidiFileError(name + ": the header's time division is zero");
    ticksPerQuarter_ = division;
    limitScaled_ = kBeyondLimit * ticksPerQuarter_;

    // Stable, so changes at one tick keep their order and the last one wins below.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    // The default tempo holds until the first change; a change at tick 0 replaces it.
    segments_.push_back({0, 0, kDefaultUsPerQuarter});
    for (const auto& change : changes) {
        Segment& last = segments_.back();
        if (change.tick == last.tick) {
            last.usPerQuarter = change.usPerQuarter;
            continue;
        }
        // At 480 ticks per quarter, 960 ticks of 500000 add 480,000,000, which is one second times
        // 480.
        const std::int64_t span = cappedProduct(change.tick - last.tick, last.usPerQuarter, limitScaled_);
        const std::int64_t scaled = std::min(last.scaledUs + span, limitScaled_);
        segments_.push_back({change.tick, scaled, change.usPerQuarter});
    }
}

std::int64_t TempoMap::toUs(std::int64_t tick) const
{
    std::size_t segment = 0;
    return toUs(tick, segment);
}

std::int64_t TempoMap::toUs(std::int64_t tick, std::size_t& segment) const
{
    if (smpte_)
        return tick > maxSmpteTick_ ? kBeyondLimit : std::min((tick * usNum_ + usDen_ / 2) / usDen_, kBeyondLimit);
    // The search only moves forward, so a tick before the remembered segment would be measured
    // from the wrong start. A tick equal to a segment's start belongs to that segment.
    while (segment + 1 < segments_.size() && segments_[segment + 1].tick <= tick)
        ++segment;
    return ppqnToUs(tick, segments_[segment]);
}

std::int64_t TempoMap::ppqnToUs(std::int64_t tick, const Segment& segment) const
{
    const std::int64_t span = cappedProduct(tick - segment.tick, segment.usPerQuarter, limitScaled_);
    const std::int64_t scaled = std::min(segment.scaledUs + span, limitScaled_);
    if (scaled >= limitScaled_)
        return kBeyondLimit;
    // Adding half the divisor rounds to nearest: one tick at 480 and 500000 is 1041.67, giving
    // 1042.
    return (scaled + ticksPerQuarter_ / 2) / ticksPerQuarter_;
}

}
