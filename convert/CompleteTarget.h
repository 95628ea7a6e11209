#pragma once

#include <filesystem>

namespace velmora::convert {

// True when a target needs no conversion: a non-empty regular file is there.
// Targets are only ever written under a temporary name and renamed over the
// target once whole, after its stems (with --stems) are in place, so whatever
// carries the target's name is complete; an empty file (made by hand, say)
// is not.
bool isCompleteTarget(const std::filesystem::path& target);

}
