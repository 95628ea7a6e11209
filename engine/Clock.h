#pragma once

// When the render thread renders. The render loop is
//   wait for a due block, a pending command or shutdown -> apply commands
//   (the block boundary) -> render a block if one is due now,
// and the clock decides what "due" means: the wall clock while playing to
// the speakers, the test thread's word in tests, or "at once" for
// conversions faster than real time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/AudioFormat.h"

namespace velmora::engine {

class Clock {
public:
    virtual ~Clock() = default;

    // Render thread: waits until a block is due or wake() was called since the
    // last return.
    virtual void waitForBlock() = 0;
    // Render thread, after the commands of the boundary ran: true when a block
    // is due now. `keepEveryFrame` is true while a recorder takes the frames.
    virtual bool blockDue(bool keepEveryFrame) = 0;

    // Render thread: one block was rendered. `keepEveryFrame` is true while
    // a recorder takes the frames, so a late clock must catch up instead of
    // skipping ahead.
    virtual void blockRendered(bool keepEveryFrame) = 0;

    // Render thread, after blockRendered(): the block held `missingFrames`
    // fewer frames than a whole one (a song that ends hard ended in it), so
    // the blocks to come are due that much sooner. Only the wall clock,
    // which keeps the speakers fed, needs to know.
    virtual void blockCameShort(int /*missingFrames*/) { }
    // Any thread: makes the current or next waitForBlock() return soon.
    virtual void wake() = 0;

    // Any thread: no block is rendered from the next boundary on until every
    // hold is released; commands still run. Only a clock that runs ahead of
    // the wall needs this (see FastClock); the others ignore it.
    virtual void hold() { }
    virtual void release() { }

    // The card's rate, set by the card before its render thread starts and
    // on the render thread when the card changes it; the blocks to come last
    // 256 frames at the new rate.
    virtual void setSampleRate(int) { }
};

// Block n is due at start + n x block duration on the steady clock; the start
// is the first wait. The render thread wakes once for a few blocks that are
// due together and renders them back to back: the same sound, a fraction of
// the wake-ups (commands still wake it at once).
class RealClock final : public Clock {
public:
    void waitForBlock() override;
    bool blockDue(bool keepEveryFrame) override;
    void blockRendered(bool keepEveryFrame) override;
    void blockCameShort(int missingFrames) override;
    void wake() override;
    void setSampleRate(int sampleRate) override;

private:
    using Steady = std::chrono::steady_clock;
    Steady::time_point dueTime(std::int64_t block) const;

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
    // The sound rendered so far, in seconds at the rates it was rendered at.
    double renderedSeconds() const;

    void waitForBlock() override;
    bool blockDue(bool keepEveryFrame) override;
    void blockRendered(bool keepEveryFrame) override;
    void wake() override;
    void setSampleRate(int sampleRate) override;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::int64_t granted_ = 0;
    std::int64_t rendered_ = 0;
    int sampleRate_ = kSampleRate;
    double secondsBeforeRate_ = 0;   // rendered before the rate last changed
    std::int64_t blocksAtRate_ = 0;  // rendered since
};

// Renders as fast as the CPU allows: for conversions faster than real time.
// The recorder sets the pace: its write waits while its bounded ring is full
// (see codec::Recording), so the render thread never outruns the encoder and
// no frame is lost. It renders only while a recorder takes the frames, so a
// card that records nothing costs nothing and its songs stand still.
//
// A driver holds the clock while it handles a device's notification (a
// song's end), so that nothing is rendered, and recorded, that a run on the
// wall clock would not have recorded in that moment: the result is the same
// sound a real-time run records, only sooner.
class FastClock final : public Clock {
public:
    void waitForBlock() override;
    bool blockDue(bool keepEveryFrame) override;
    void blockRendered(bool keepEveryFrame) override;
    void wake() override;
    void hold() override;
    void release() override;

    std::int64_t renderedBlocks() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool recording_ = false;  // as the last boundary found it
    // Taken without the lock (the render thread holds at a song's end);
    // let go under it, so the render thread's wait cannot miss it.
    std::atomic<int> holds_{0};
    std::int64_t rendered_ = 0;
};

}
