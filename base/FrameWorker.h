#pragma once

// A thread of its own that takes interleaved float frames from one producer
// thread and hands them, in order, to a function: work moved off a thread
// that has enough to do (the render thread, a decoder) onto a core that
// would wait otherwise.

#include "base/BlockingFrameRing.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace velmora::base {

class FrameWorker {
public:
    // `take` runs on the worker's thread, given up to `batchFrames` frames
    // at a time, and must not throw. The thread is named `name` (at most 15
    // characters) so that a profile shows where the time goes.
    FrameWorker(int channels, std::function<void(const float* interleaved, std::size_t frames)> take, const char* name,
                std::size_t batchFrames = 4096);
    // finish()
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Producer: waits while the worker is a full ring behind.
    void push(const float* interleaved, std::size_t frames);
    // Producer: returns once every frame pushed is taken; the thread ends.
    void finish();

private:
    void run();

    const std::size_t batchFrames_;
    const std::function<void(const float*, std::size_t)> take_;
    BlockingFrameRing ring_;
    std::atomic<bool> finishing_{false};
    std::thread thread_;  // last: started once the rest is made
};

}
