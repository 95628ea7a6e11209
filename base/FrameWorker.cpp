/*
 * Hands frames from a producer to a callback on a worker thread, in order. push() fills the ring,
 * and run() passes on contiguous spans, sleeping when there are none. finish() sets a flag, wakes
 * the worker and joins it after the ring is drained.
 */
#include "base/FrameWorker.h"

#include <pthread.h>

#include <string>

namespace velmora::base {

namespace {

// Eight batches in flight at most.
constexpr std::size_t kBatchesInRing = 8;

}

FrameWorker::FrameWorker(int channels, std::function<void(const float*, std::size_t)> take, const char* name,
                         std::size_t batchFrames)
    : batchFrames_(batchFrames)
    , take_(std::move(take))
    , ring_(kBatchesInRing * batchFrames, channels, batchFrames)
    , thread_([this, name = std::string(name)] {
        pthread_setname_np(pthread_self(), name.c_str());
        run();
    })
{ }

FrameWorker::~FrameWorker()
{
    finish();
}

void FrameWorker::push(const float* interleaved, std::size_t frames)
{
    ring_.push(interleaved, frames);
}

void FrameWorker::finish()
{
    // Makes a repeated finish() harmless, as when the destructor follows an explicit call.
    if (!thread_.joinable())
        return;
    finishing_.store(true, std::memory_order_release);
    ring_.wakeConsumer();
    thread_.join();
}

void FrameWorker::run()
{
    for (;;) {
        const std::uint32_t token = ring_.dataToken();
        const auto span = ring_.readable(batchFrames_);
        if (!span.empty()) {
            const std::size_t frames = span.size() / static_cast<std::size_t>(ring_.channels());
            take_(span.data(), frames);
            // Released only after the callback returns, since the span points into the ring and
            // the producer may then overwrite it.
            ring_.consume(frames);
            continue;
        }
        // Set after the producer's last push: once it is seen, so are they.
        if (finishing_.load(std::memory_order_acquire)) {
            // Frames may have arrived between the empty read and the flag, so the ring is checked
            // again.
            if (ring_.unreadFrames() == 0)
                return;
            continue;
        }
        ring_.waitForData(token);
    }
}

}
