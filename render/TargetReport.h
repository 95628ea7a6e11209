#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::render {

// What was written for one target.
struct TargetReport {
    std::filesystem::path target;
    double seconds = 0;
    // Measured on the signal that was encoded.
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbtp;
    std::vector<std::string> warnings;
};

// Where a conversion is: the current source (0-based) and its position.
struct TargetProgress {
    std::size_t source = 0;
    std::size_t sources = 0;
    int positionMs = 0;
    int lengthMs = 0;
};

}
