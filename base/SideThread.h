#pragma once

// Work on a thread of its own beside the caller's, whose failure comes back
// one way: join() waits for it and rethrows what it threw. A side thread
// left without join() (its caller unwinding from a failure of its own) is
// waited for by the destructor, and what it threw is dropped.

#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace velmora::base {

class SideThread {
public:
    explicit SideThread(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                failure_ = std::current_exception();
            }
        })
    { }
    ~SideThread()
    {
        if (thread_.joinable())
            thread_.join();
    }
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Waits for the work to end; rethrows what it threw.
    void join()
    {
        thread_.join();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::exception_ptr failure_;  // before the thread, which may set it at once
    std::thread thread_;
};

}
