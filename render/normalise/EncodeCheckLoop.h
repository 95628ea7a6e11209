#pragma once

// Encodes a spooled target until what a player decodes of it is at the
// wanted loudness (or at the spool's level) under the true-peak ceiling:
// each encoding is decoded in memory and measured, and GainSearch decides
// whether it is kept or how the next one is corrected.

#include "render/TargetReport.h"
#include "render/normalise/EncodedLoudness.h"
#include "render/normalise/GainSearch.h"
#include "render/normalise/TargetEncoding.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace velmora::render {

struct CheckedEncoding {
    TargetEncoding encoding;  // not saved yet
    LoudnessFigures decoded;
    bool normalised;     // brought to the wanted loudness (it was loud enough to measure)
    double gainDb;       // the encoding's gain
    double ceilingDbtp;  // and its limiter's ceiling
    std::vector<Warning> warnings;
};

// `targetLufs`: the loudness wanted; none: the spool's level as it is.
// Throws codec::SaveError naming `target` when an encoding fails.
CheckedEncoding encodeChecked(const SpooledTarget& spooled, const SpoolFigures& figures,
                              std::optional<double> targetLufs, const std::filesystem::path& target);

}
