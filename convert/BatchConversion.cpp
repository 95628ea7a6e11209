/*
 * Converts a list of targets on up to `jobs` threads, the calling one among them. The workers draw
 * positions from one atomic counter into an order fixed beforehand, and report to the observer
 * under one mutex, so their calls to it never overlap. A target that fails with a std::exception
 * is reported and counted while the others go on.
 */
#include "convert/BatchConversion.h"

#include "render/ConvertTarget.h"
#include "render/FailureKind.h"
#include "render/SharedSamples.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velmora::convert {

namespace {

// The order targets are taken in. One at a time, the list's. Several at
// once, the largest first (by the size of their MIDI files, which grows
// with what there is to render): a long target started last would keep
// one job busy alone after the others ran out of work.
std::vector<std::size_t> takingOrder(const std::vector<render::ConversionTarget>& targets, int jobs)
{
    std::vector<std::size_t> order(targets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (jobs <= 1)
        return order;
    std::vector<std::uintmax_t> bytes(targets.size(), 0);
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (const auto& source : targets[i].sources) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(source, ec);
            // On an error file_size returns the largest uintmax_t, which would spoil the sum, so
            // such a source counts as 0.
            bytes[i] += ec ? 0 : size;
        }
    // Stable, so targets of equal size keep the list's order: sizes 10, 40, 40 are taken as 1, 2,
    // 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
    return order;
}

}

std::size_t convertAll(const std::vector<render::ConversionTarget>& targets, const render::ConversionSettings& settings,
                       int jobs, BatchObserver& observer, const TargetConverter& convert)
{
    const auto& choices = settings.augmentation;
    const engine::SynthKind synth = settings.synth.value_or(engine::kDefaultSynth);
    const render::SharedSamples samples = choices.chooses() && choices.choosesSoundFonts()
        ? render::SharedSamples(choices.soundFonts, synth)
        : render::SharedSamples(settings.soundFont, synth);
    // No worker runs yet, so this call needs no lock.
    observer.soundFontLoaded(samples.file());
    const std::vector<std::size_t> order = takingOrder(targets, jobs);
    std::atomic<std::size_t> next{0};
    std::size_t failures = 0;
    std::mutex observerMutex;
    render::IdleCores cores(std::max(1, jobs), order.size());

    const auto work = [&] {
        // Each position is handed out once. With two workers and three targets the draws 0, 1 and
        // 2 do the work, and 3 and 4 end the two loops.
        for (std::size_t n = next++; n < order.size(); n = next++) {
            // n is the place in the taking order, i the place in `targets`, which is the one
            // observers are told.
            const std::size_t i = order[n];
            {
                std::lock_guard lock(observerMutex);
                observer.started(i);
            }
            bool ended = false;  // its core given back
            try {
                const render::ProgressHandler progress = [&](const render::TargetProgress& where) {
                    std::lock_guard lock(observerMutex);
                    observer.progressed(i, where);
                };
                const auto report = convert ? convert(targets[i], settings, progress, &cores)
                                            : render::convertTarget(targets[i], settings, progress, &cores);
                // Given back before the lock is taken, so waiting for the observer does not hold
                // up a core.
                cores.targetEnded();
                ended = true;
                std::lock_guard lock(observerMutex);
                observer.written(i, report);
            } catch (const std::exception& error) {
                // The observer's written() may throw too, after the core was given back; without
                // the flag it would be given back twice. The lock taken in the try block is
                // released by then, so locking again is fine.
                if (!ended)
                    cores.targetEnded();
                std::lock_guard lock(observerMutex);
                // A plain counter is enough: it is changed under the mutex and read after the
                // joins.
                ++failures;
                observer.failed(i, error.what(), render::failureKind(error));
            }
        }
    };

    const auto threads = static_cast<std::size_t>(std::max(1, jobs));
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread works as well: 4 jobs and 3 targets start 2
    // threads.
    for (std::size_t t = 1; t < std::min(threads, targets.size()); ++t)
        workers.emplace_back(work);
    work();
    // The workers use this function's locals by reference, so all must have ended before it
    // returns.
    for (auto& worker : workers)
        worker.join();
    return failures;
}

// Here and in the methods below, observers are called in the list's order; one that throws keeps
// the event from those after it.
void ObserverList::soundFontLoaded(const std::filesystem::path& soundFont)
{
    for (auto* observer : observers_)
        observer->soundFontLoaded(soundFont);
}

void ObserverList::started(std::size_t index)
{
    for (auto* observer : observers_)
        observer->started(index);
}

void ObserverList::progressed(std::size_t index, const render::TargetProgress& progress)
{
    for (auto* observer : observers_)
        observer->progressed(index, progress);
}

void ObserverList::written(std::size_t index, const render::TargetReport& report)
{
    for (auto* observer : observers_)
        observer->written(index, report);
}

void ObserverList::failed(std::size_t index, const std::string& message, const std::string& kind)
{
    for (auto* observer : observers_)
        observer->failed(index, message, kind);
}

}
