#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::base {

// Bounded single-producer/single-consumer ring of interleaved float frames.
// One producer thread calls push(); one consumer thread calls readable(),
// consume() and waitForData(). abandon() and wakeConsumer() may be called
// from any thread. The data path takes no lock and allocates nothing.
class BlockingFrameRing {
public:
    // A consumer that works in batches names their size as `wakeFrames`: a
    // push then wakes it only once that many frames are unread (fewer
    // wake-ups on both threads); wakeConsumer() still wakes it at once.
    BlockingFrameRing(std::size_t capacityFrames, int channels, std::size_t wakeFrames = 1);

    // Producer: copies `frames` frames in, waiting for room while the ring is
    // full, so nothing is ever dropped. Returns false, having copied only a
    // part, once the ring is abandoned.
    bool push(const float* interleaved, std::size_t frames);

    // Consumer: the oldest unread frames that lie contiguously in memory, at
    // most `maxFrames` of them (interleaved, frames * channels floats).
    std::span<const float> readable(std::size_t maxFrames) const;
    // Consumer: releases the oldest `frames` frames to the producer.
    void consume(std::size_t frames);

    // Consumer: a token for waitForData(); read it before looking for work.
    std::uint32_t dataToken() const { return dataSignal_.load(std::memory_order_acquire); }
    // Consumer: sleeps until a push left at least `wakeFrames` frames unread
    // or wakeConsumer() was called after `token` was read (it may also return
    // sooner: look again).
    void waitForData(std::uint32_t token) const { dataSignal_.wait(token, std::memory_order_acquire); }
    void wakeConsumer();

    // Wakes a waiting producer for good: push() returns false from now on.
    void abandon();
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    std::uint64_t pushedFrames() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t consumedFrames() const { return read_.load(std::memory_order_acquire); }
    std::size_t unreadFrames() const { return static_cast<std::size_t>(pushedFrames() - consumedFrames()); }
    std::size_t wakeFrames() const { return wakeFrames_; }
    std::size_t capacityFrames() const { return capacity_; }
    int channels() const { return channels_; }

private:
    const std::size_t capacity_;
    const int channels_;
    const std::size_t wakeFrames_;
    std::vector<float> buffer_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    mutable std::atomic<std::uint32_t> dataSignal_{0};
    std::atomic<std::uint32_t> spaceSignal_{0};
    std::atomic<bool> abandoned_{false};
};

}
