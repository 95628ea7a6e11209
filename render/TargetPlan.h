#pragma once

// What converting a target would give, found without rendering it: its
// songs read and checked as a conversion checks them, and the length of
// their music as arranged (looped, faster, trimmed), without the tails that
// rendering adds (a looped song that fades out has none: its length is exact).

#include "render/ConversionSettings.h"
#include "render/ConversionTarget.h"
#include "render/TargetReport.h"

namespace velmora::render {

// Throws std::exception naming the file, as a conversion would: a song
// that cannot be read, has no notes, or is longer than allowed.
render::TargetReport planTarget(const ConversionTarget& target, const ConversionSettings& settings);

}
