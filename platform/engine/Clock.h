#pragma once

// When the render thread renders. The render loop is
//   wait for a due block, a pending command or shutdown -> apply commands
//   (the block boundary) -> render the block if one is due,
// and the clock decides what "due" means: the wall clock while playing to
// the speakers, the test thread's word in tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/engine/AudioFormat.h"

namespace velmora::engine {

class Clock {
public:
    virtual ~Clock() = default;

    // Render thread: waits until a block is due or wake() was called since the
    // last return. True when a block is due now.
    virtual bool waitForBlock() = 0;

    // Render thread: one block was rendered. `keepEveryFrame` is true while
    // a recorder takes the frames, so a late clock must catch up instead of
    // skipping ahead.
    virtual void blockRendered(bool keepEveryFrame) = 0;

    // Any thread: makes the current or next waitForBlock() return soon.
    virtual void wake() = 0;

    // The card's rate, set by the card before its render thread starts; only
    // a clock that keeps time with the wall needs it.
    virtual void setSampleRate(int) {}
};

// Block n is due at start + n x block duration on the steady clock; the start
// is the first wait.
class RealClock final : public Clock {
public:
    bool waitForBlock() override;
    void blockRendered(bool keepEveryFrame) override;
    void wake() override;
    void setSampleRate(int sampleRate) override { sampleRate_ = sampleRate; }

private:
    using Steady = std::chrono::steady_clock;
    Steady::time_point dueTime() const;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool woken_ = false;
    Steady::time_point start_;
    std::int64_t rendered_ = 0;
    int sampleRate_ = kSampleRate;
};

// Renders only the blocks a test grants, as fast as the CPU allows.
class ManualClock final : public Clock {
public:
    // Test thread: grants blocks and returns once they have been rendered.
    void advanceBlocks(std::int64_t blocks);
    // Rounds up to whole blocks.
    void advanceFrames(std::int64_t frames);
    std::int64_t renderedBlocks() const;

    bool waitForBlock() override;
    void blockRendered(bool keepEveryFrame) override;
    void wake() override;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::int64_t granted_ = 0;
    std::int64_t rendered_ = 0;
};

}
