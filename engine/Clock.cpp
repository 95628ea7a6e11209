#include "engine/Clock.h"

#include "engine/AudioFormat.h"

#include <algorithm>

namespace velmora::engine {

namespace {
// Without a recorder, a clock this late (the machine stalled) starts afresh
// from now rather than rendering a burst nobody hears. Well above a wake's
// group of blocks, which is that late when it starts by design.
constexpr auto kMaxLag = std::chrono::milliseconds(400);
// The wall clock wakes the render thread once for about this long's worth of
// blocks. A wake costs more than rendering a block of a simple song, and the
// speakers keep a lead of several times this.
constexpr std::int64_t kWakeIntervalMs = 170;

std::int64_t blocksPerWake(int sampleRate)
{
    const std::int64_t blocks = (sampleRate * kWakeIntervalMs + 500 * kBlockFrames) / (1000 * kBlockFrames);
    return std::max<std::int64_t>(blocks, 1);
}
}

RealClock::Steady::time_point RealClock::dueTime(std::int64_t block) const
{
    const std::int64_t ns = block * kBlockFrames * 1'000'000'000LL / sampleRate_;
    return start_ + std::chrono::nanoseconds(ns);
}

void RealClock::setSampleRate(int sampleRate)
{
    std::lock_guard lock(mutex_);
    // The blocks to come are due from where the last one ended.
    if (started_) {
        start_ = dueTime(rendered_);
        rendered_ = 0;
    }
    sampleRate_ = sampleRate;
}

void RealClock::waitForBlock()
{
    std::unique_lock lock(mutex_);
    if (!started_) {
        started_ = true;
        start_ = Steady::now();
    }
    // The last block of the group the next block belongs to.
    const std::int64_t group = blocksPerWake(sampleRate_);
    const std::int64_t wakeBlock = rendered_ - rendered_ % group + group - 1;
    // Within a group that is due the wait would time out at once; asking the
    // kernel for that costs two system calls per block.
    const auto wakeTime = dueTime(wakeBlock);
    if (!woken_ && Steady::now() < wakeTime)
        cv_.wait_until(lock, wakeTime, [this] { return woken_; });
    woken_ = false;
}

bool RealClock::blockDue(bool)
{
    std::lock_guard lock(mutex_);
    return Steady::now() >= dueTime(rendered_);
}

void RealClock::blockRendered(bool keepEveryFrame)
{
    std::lock_guard lock(mutex_);
    ++rendered_;
    if (!keepEveryFrame && Steady::now() - dueTime(rendered_) > kMaxLag) {
        start_ = Steady::now() - (dueTime(rendered_) - start_);
    }
}

void RealClock::blockCameShort(int missingFrames)
{
    std::lock_guard lock(mutex_);
    start_ -= std::chrono::nanoseconds(std::int64_t{missingFrames} * 1'000'000'000LL / sampleRate_);
}

void RealClock::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void ManualClock::advanceBlocks(std::int64_t blocks)
{
    std::unique_lock lock(mutex_);
    const std::int64_t target = rendered_ + granted_ + blocks;
    granted_ += blocks;
    cv_.notify_all();
    cv_.wait(lock, [&] { return rendered_ >= target; });
}

void ManualClock::advanceFrames(std::int64_t frames)
{
    advanceBlocks((frames + kBlockFrames - 1) / kBlockFrames);
}

std::int64_t ManualClock::renderedBlocks() const
{
    std::lock_guard lock(mutex_);
    return rendered_;
}

double ManualClock::renderedSeconds() const
{
    std::lock_guard lock(mutex_);
    return secondsBeforeRate_ + static_cast<double>(blocksAtRate_) * kBlockFrames / sampleRate_;
}

void ManualClock::setSampleRate(int sampleRate)
{
    std::lock_guard lock(mutex_);
    secondsBeforeRate_ += static_cast<double>(blocksAtRate_) * kBlockFrames / sampleRate_;
    blocksAtRate_ = 0;
    sampleRate_ = sampleRate;
}

void ManualClock::waitForBlock()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return woken_ || granted_ > 0; });
    woken_ = false;
}

bool ManualClock::blockDue(bool)
{
    std::lock_guard lock(mutex_);
    return granted_ > 0;
}

void ManualClock::blockRendered(bool)
{
    {
        std::lock_guard lock(mutex_);
        --granted_;
        ++rendered_;
        ++blocksAtRate_;
    }
    cv_.notify_all();
}

void ManualClock::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void FastClock::waitForBlock()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return woken_ || (holds_ == 0 && recording_); });
    woken_ = false;
}

bool FastClock::blockDue(bool keepEveryFrame)
{
    std::lock_guard lock(mutex_);
    recording_ = keepEveryFrame;
    return holds_ == 0 && recording_;
}

void FastClock::blockRendered(bool)
{
    std::lock_guard lock(mutex_);
    ++rendered_;
}

void FastClock::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void FastClock::hold()
{
    // Takes effect at the next boundary, whose blockDue() reads it; a wait
    // under way need not wake for it.
    holds_.fetch_add(1);
}

void FastClock::release()
{
    {
        std::lock_guard lock(mutex_);
        --holds_;
    }
    cv_.notify_all();
}

std::int64_t FastClock::renderedBlocks() const
{
    std::lock_guard lock(mutex_);
    return rendered_;
}

}
