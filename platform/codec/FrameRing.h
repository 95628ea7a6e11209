#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::codec {

// Bounded single-producer/single-consumer ring of interleaved float frames.
// One producer thread calls push(); one consumer thread calls readable(),
// consume() and waitForData(). abandon() and wakeConsumer() may be called
// from any thread. The data path takes no lock and allocates nothing.
class FrameRing {
public:
    FrameRing(std::size_t capacityFrames, int channels);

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
    // Consumer: sleeps until something was pushed or wakeConsumer() was called
    // after `token` was read.
    void waitForData(std::uint32_t token) const { dataSignal_.wait(token, std::memory_order_acquire); }
    void wakeConsumer();

    // Wakes a waiting producer for good: push() returns false from now on.
    void abandon();
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    std::uint64_t pushedFrames() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t consumedFrames() const { return read_.load(std::memory_order_acquire); }
    std::size_t capacityFrames() const { return capacity_; }
    int channels() const { return channels_; }

private:
    const std::size_t capacity_;
    const int channels_;
    std::vector<float> buffer_;
    std::atomic<std::uint64_t> written_ { 0 };
    std::atomic<std::uint64_t> read_ { 0 };
    mutable std::atomic<std::uint32_t> dataSignal_ { 0 };
    std::atomic<std::uint32_t> spaceSignal_ { 0 };
    std::atomic<bool> abandoned_ { false };
};

}
