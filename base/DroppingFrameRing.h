#pragma once

// A lock-free ring of interleaved stereo float frames with exactly one
// producer thread and one consumer thread. Neither side ever blocks: the
// producer drops what does not fit.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace velmora::base {

class DroppingFrameRing {
public:
    explicit DroppingFrameRing(std::size_t capacityFrames)
        : buffer_(2 * (capacityFrames + 1))
        , capacity_(capacityFrames + 1)
    { }

    // Producer thread. Returns the frames taken; the rest are dropped.
    std::size_t push(const float* frames, std::size_t count)
    {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        const std::size_t read = read_.load(std::memory_order_acquire);
        const std::size_t space = (read + capacity_ - write - 1) % capacity_;
        count = std::min(count, space);
        const std::size_t first = std::min(count, capacity_ - write);
        std::memcpy(&buffer_[2 * write], frames, sizeof(float) * 2 * first);
        std::memcpy(&buffer_[0], frames + 2 * first, sizeof(float) * 2 * (count - first));
        write_.store((write + count) % capacity_, std::memory_order_release);
        return count;
    }

    // Consumer thread: frames ready to pop.
    std::size_t available() const
    {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        const std::size_t write = write_.load(std::memory_order_acquire);
        return (write + capacity_ - read) % capacity_;
    }

    // Consumer thread. Returns the frames copied out.
    std::size_t pop(float* frames, std::size_t count)
    {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        const std::size_t write = write_.load(std::memory_order_acquire);
        count = std::min(count, (write + capacity_ - read) % capacity_);
        const std::size_t first = std::min(count, capacity_ - read);
        std::memcpy(frames, &buffer_[2 * read], sizeof(float) * 2 * first);
        std::memcpy(frames + 2 * first, &buffer_[0], sizeof(float) * 2 * (count - first));
        read_.store((read + count) % capacity_, std::memory_order_release);
        return count;
    }

private:
    std::vector<float> buffer_;
    const std::size_t capacity_;
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
};

}
