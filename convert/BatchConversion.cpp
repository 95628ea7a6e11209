#include "convert/BatchConversion.h"

#include "convert/SharedSamples.h"
#include "convert/TargetConversion.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace velmora::convert {

std::size_t convertAll(const std::vector<ConversionTarget>& targets, const ConversionSettings& settings,
                       int jobs, BatchObserver& observer)
{
    const SharedSamples samples(settings.soundFont);
    std::atomic<std::size_t> next{0};
    std::size_t failures = 0;
    std::mutex observerMutex;

    const auto work = [&] {
        for (std::size_t i = next++; i < targets.size(); i = next++) {
            {
                std::lock_guard lock(observerMutex);
                observer.started(i);
            }
            try {
                const auto report = convertTarget(targets[i], settings, [&](const TargetProgress& progress) {
                    std::lock_guard lock(observerMutex);
                    observer.progressed(i, progress);
                });
                std::lock_guard lock(observerMutex);
                observer.written(i, report);
            } catch (const std::exception& error) {
                std::lock_guard lock(observerMutex);
                ++failures;
                observer.failed(i, error.what());
            }
        }
    };

    const auto threads = static_cast<std::size_t>(std::max(1, jobs));
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < std::min(threads, targets.size()); ++t)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
    return failures;
}

}
