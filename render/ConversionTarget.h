#pragma once

#include "render/CompanionFiles.h"
#include "render/TargetReport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::render {

// One output file and the MIDI files that go into it, one after the other.
struct ConversionTarget {
    std::filesystem::path target;
    std::vector<std::filesystem::path> sources;
    // The target as the list names it (before relative paths are resolved):
    // what shards are cut by, so every machine cuts the same list alike.
    std::string listedTarget;
    // Where its stems and notes go, when they are asked for.
    CompanionFiles companions{};
    // What the list had to say of it (a name made unique), reported with
    // what it wrote.
    std::vector<Warning> listWarnings{};
};

}
