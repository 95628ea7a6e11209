/*
 * Passes a caller's function to the render thread and blocks the caller until it has run. run()
 * queues a pointer to a record on its own stack; drain() executes the records under the mutex,
 * stores what they throw and wakes the waiting callers.
 */
#include "engine/CommandQueue.h"

#include "engine/Clock.h"

namespace velmora::engine {

CommandQueue::CommandQueue(Clock& clock) : clock_(clock)
{
    pending_.reserve(16);
}

void CommandQueue::run(const std::function<void()>& command)
{
    // Tested before locking: drain() holds the mutex while commands run, so a command calling
    // run() again on the render thread would deadlock.
    if (std::this_thread::get_id() == renderThread_.load()) {
        command();
        return;
    }
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        command();
        return;
    }
    Pending pending{&command, nullptr, false};
    pending_.push_back(&pending);
    hasPending_ = true;
    clock_.wake();
    doneCv_.wait(lock, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

void CommandQueue::bindRenderThread()
{
    renderThread_ = std::this_thread::get_id();
}

void CommandQueue::drain()
{
    if (!hasPending_.load())
        return;
    {
        std::lock_guard lock(mutex_);
        for (Pending* pending : pending_) {
            try {
                (*pending->command)();
            } catch (...) {
                pending->error = std::current_exception();
            }
            pending->done = true;
        }
        pending_.clear();
        // Cleared under the mutex, so a command queued right afterwards sets it again.
        hasPending_ = false;
    }
    doneCv_.notify_all();
}

void CommandQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        renderThread_ = std::thread::id();
    }
    // Commands queued after the render thread's last boundary still run, so
    // no caller waits forever.
    drain();
}

}
