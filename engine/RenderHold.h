#pragma once

// While a hold lives, its card renders no block (see Clock::hold); commands
// still run. A hold shares the card's clock, so it may outlive the card.
// Taking one on the render thread (at a song's end), moving it and handing
// it on allocate nothing and take no lock; letting it go wakes the render
// thread, so that is left to the thread that handled the news.

#include <memory>
#include <utility>

#include "engine/Clock.h"

namespace velmora::engine {

class RenderHold {
public:
    RenderHold() = default;
    explicit RenderHold(std::shared_ptr<Clock> clock) : clock_(std::move(clock))
    {
        if (clock_)
            clock_->hold();
    }
    RenderHold(RenderHold&& other) noexcept = default;
    RenderHold& operator=(RenderHold&& other) noexcept
    {
        if (this != &other) {
            reset();
            clock_ = std::move(other.clock_);
        }
        return *this;
    }
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;
    ~RenderHold() { reset(); }

    void reset()
    {
        if (const auto clock = std::exchange(clock_, nullptr))
            clock->release();
    }
    explicit operator bool() const { return clock_ != nullptr; }

private:
    std::shared_ptr<Clock> clock_;
};

}
