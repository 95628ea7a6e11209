#pragma once

// The machine-readable record of a run (--report): one JSON object per
// line (JSON Lines) for every target of the run, written, skipped or
// failed, each written out as soon as the target ends, so a run that is
// killed keeps the lines of the targets it finished. The field names are
// stable; docs/converter.md lists them.

#include "convert/BatchConversion.h"
#include "render/ConversionSettings.h"
#include "render/Formats.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::cli {

class JsonReport final : public convert::BatchObserver {
public:
    // `file` "-" is standard output. Throws std::runtime_error naming the
    // file when it cannot be created. `planned`: a dry run, whose targets
    // are "planned" rather than "written".
    JsonReport(const std::filesystem::path& file, const std::vector<render::ConversionTarget>& targets,
               const render::ConversionSettings& settings, bool planned = false);
    ~JsonReport() override;
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    void soundFontLoaded(const std::filesystem::path& soundFont) override;
    void written(std::size_t index, const render::TargetReport& report) override;
    void failed(std::size_t index, const std::string& message, const std::string& kind) override;

    // A target left alone because it is complete already.
    void skipped(const render::ConversionTarget& target);
    // A line of the list that names no usable target.
    void problem(const std::string& message);

    // Why lines could not be written (a full disk), after which none are;
    // empty while all went well.
    const std::string& error() const { return error_; }

    // The line for one target; public for the tests. `failure`: the kind
    // of failure (render::failureKind), with its `reason`.
    std::string line(const std::string& status, const render::ConversionTarget* target, const codec::WaveFormat& format,
                     const render::TargetReport* report, const std::string& soundFontJson, const std::string& reason,
                     const std::string& failure = {}) const;

private:
    void writeLine(const std::string& text);
    // The target's format; the run's for a target no codec takes.
    codec::WaveFormat formatOf(const render::ConversionTarget& target) const;
    std::string playedSoundFontJson(const render::TargetReport& report) const;
    std::string unplayedSoundFontJson() const;

    const std::vector<render::ConversionTarget>& targets_;
    const render::ConversionSettings settings_;
    int fd_ = -1;
    bool ownsFd_ = false;
    const bool planned_;
    std::string soundFontJson_ = "null";
    std::string path_;
    std::string error_;
};

}
