#pragma once

// Hands work from other threads to the render thread, which runs it at a
// block boundary. The caller owns the command and waits for it, so the render
// thread neither allocates nor frees anything here.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::engine {

class Clock;

class CommandQueue {
public:
    explicit CommandQueue(Clock& clock);

    // Any thread. Runs `command` on the render thread at its next block
    // boundary and returns after it ran, rethrowing what it threw. On the render
    // thread itself (e.g. from the end handler) and after close() it runs at once.
    void run(const std::function<void()>& command);

    // Render thread: marks the calling thread as the render thread.
    void bindRenderThread();
    // Render thread: runs every pending command.
    void drain();
    // After the render thread has ended.
    void close();

private:
    struct Pending {
        const std::function<void()>* command;
        std::exception_ptr error;
        bool done = false;
    };

    Clock& clock_;
    std::mutex mutex_;
    std::condition_variable doneCv_;
    std::vector<Pending*> pending_;
    std::atomic<bool> hasPending_{false};
    std::atomic<std::thread::id> renderThread_{};
    bool closed_ = false;
};

}
