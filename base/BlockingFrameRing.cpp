/*
 * Moves interleaved frames from one producer to one consumer through a fixed buffer, with two
 * running frame totals as positions and two counters as wake-up signals. push() copies in,
 * advances the written total and raises the data signal. The consumer takes a span from
 * readable(), uses it in place, then calls consume(), which frees the room and raises the space
 * signal.
 */
#include "base/BlockingFrameRing.h"

#include <algorithm>

namespace velmora::base {

// The wake threshold is held to the capacity: a higher one could never be reached, so a full ring
// would leave both threads asleep.
BlockingFrameRing::BlockingFrameRing(std::size_t capacityFrames, int channels, std::size_t wakeFrames)
    : capacity_(std::max<std::size_t>(capacityFrames, 1))
    , channels_(channels)
    , wakeFrames_(std::clamp<std::size_t>(wakeFrames, 1, capacity_))
    , buffer_(capacity_ * static_cast<std::size_t>(channels))
{ }

bool BlockingFrameRing::push(const float* interleaved, std::size_t frames)
{
    const auto ch = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    while (done < frames) {
        if (abandoned())
            return false;
        // Read the token before the read position: a consume() in between
        // changes the token, so the wait below cannot miss it.
        const std::uint32_t token = spaceSignal_.load(std::memory_order_acquire);
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        // The totals do not wrap at the capacity; only the index does. With capacity 8, w = 14 and
        // r = 9, 5 frames are unread and room is 3; the copy starts at index 6, puts 2 frames
        // there and 1 at the front.
        const std::size_t room = capacity_ - static_cast<std::size_t>(w - r);
        if (room == 0) {
            spaceSignal_.wait(token, std::memory_order_acquire);
            continue;
        }
        const std::size_t n = std::min(room, frames - done);
        const std::size_t start = static_cast<std::size_t>(w % capacity_);
        const std::size_t first = std::min(n, capacity_ - start);
        std::copy_n(interleaved + done * ch, first * ch, buffer_.data() + start * ch);
        std::copy_n(interleaved + (done + first) * ch, (n - first) * ch, buffer_.data());
        // Publishes the samples copied above, so it must follow both copies.
        written_.store(w + n, std::memory_order_release);
        dataSignal_.fetch_add(1, std::memory_order_release);
        // `r` may be stale, which only overstates what is unread: a consumer
        // waiting for wakeFrames is never left asleep.
        if (w + n - r >= wakeFrames_)
            dataSignal_.notify_one();
        done += n;
    }
    return true;
}

std::span<const float> BlockingFrameRing::readable(std::size_t maxFrames) const
{
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    const std::size_t start = static_cast<std::size_t>(r % capacity_);
    // Stops at the buffer's end, so wrapped frames take a second call after consume().
    const std::size_t n = std::min({static_cast<std::size_t>(w - r), capacity_ - start, maxFrames});
    const auto ch = static_cast<std::size_t>(channels_);
    return {buffer_.data() + start * ch, n * ch};
}

void BlockingFrameRing::consume(std::size_t frames)
{
    // The position moves before the signal, so a woken producer finds the room.
    read_.fetch_add(frames, std::memory_order_release);
    spaceSignal_.fetch_add(1, std::memory_order_release);
    spaceSignal_.notify_one();
}

void BlockingFrameRing::wakeConsumer()
{
    dataSignal_.fetch_add(1, std::memory_order_release);
    dataSignal_.notify_all();
}

void BlockingFrameRing::abandon()
{
    abandoned_.store(true, std::memory_order_release);
    spaceSignal_.fetch_add(1, std::memory_order_release);
    spaceSignal_.notify_all();
}

}
