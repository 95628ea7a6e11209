#pragma once

// Converts a set of targets, several at once, each on a card of its own.
// A target that fails is reported and the others go on.

#include "render/ConversionSettings.h"
#include "render/ConversionTarget.h"
#include "render/IdleCores.h"
#include "render/TargetRender.h"
#include "render/TargetReport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::convert {

// Told what happens, by index into the targets. The runner calls it from
// its worker threads, one call at a time.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    // Once, before the first target: the SoundFont every card of the run
    // loads (empty when none could be loaded).
    virtual void soundFontLoaded(const std::filesystem::path&) { }
    virtual void started(std::size_t) { }
    virtual void progressed(std::size_t, const render::TargetProgress&) { }
    virtual void written(std::size_t index, const render::TargetReport& report) = 0;
    // `kind`: render::failureKind's word for it.
    virtual void failed(std::size_t index, const std::string& message, const std::string& kind) = 0;
};

// Tells each of several observers in turn.
class ObserverList final : public BatchObserver {
public:
    explicit ObserverList(std::vector<BatchObserver*> observers) : observers_(std::move(observers)) { }
    void soundFontLoaded(const std::filesystem::path& soundFont) override;
    void started(std::size_t index) override;
    void progressed(std::size_t index, const render::TargetProgress& progress) override;
    void written(std::size_t index, const render::TargetReport& report) override;
    void failed(std::size_t index, const std::string& message, const std::string& kind) override;

private:
    std::vector<BatchObserver*> observers_;
};

// What converts one target: render::convertTarget, or a data set's track.
using TargetConverter =
    std::function<render::TargetReport(const render::ConversionTarget&, const render::ConversionSettings&,
                                       const render::ProgressHandler&, const render::IdleCores*)>;

// Blocking; `jobs` targets at a time (at least 1): in the list's order with
// one job, the largest first with more. Returns the number of targets that
// failed. `convert` empty: render::convertTarget.
std::size_t convertAll(const std::vector<render::ConversionTarget>& targets, const render::ConversionSettings& settings,
                       int jobs, BatchObserver& observer, const TargetConverter& convert = {});

}
