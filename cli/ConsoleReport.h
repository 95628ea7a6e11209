#pragma once

// What velmora-convert tells the user while it works: one line per target
// written on standard output, failures on standard error, and a progress
// line on standard error when that is a terminal.

#include "convert/BatchConversion.h"

#include <chrono>
#include <map>
#include <string>

namespace velmora::cli {

class ConsoleReport final : public convert::BatchObserver {
public:
    // `printLines` false: no line per target written (the report takes
    // standard output, or nothing is written).
    ConsoleReport(const std::vector<render::ConversionTarget>& targets, bool quiet, bool printLines = true);

    void started(std::size_t index) override;
    void progressed(std::size_t index, const render::TargetProgress& progress) override;
    void written(std::size_t index, const render::TargetReport& report) override;
    void failed(std::size_t index, const std::string& message, const std::string& kind) override;

    // A failure outside any conversion (a line of the list).
    void problem(const std::string& message);
    // Clears the progress line.
    void finish();

    static std::string formatLength(double seconds);
    static std::string formatLine(const render::TargetReport& report);

private:
    void clearProgress();
    void drawProgress();

    const std::vector<render::ConversionTarget>& targets;
    const bool quiet;
    const bool printLines;
    const bool showProgress;
    std::map<std::size_t, double> running;  // index -> fraction done
    std::size_t done = 0;
    bool progressShown = false;
    std::chrono::steady_clock::time_point lastDrawn;
};

}
