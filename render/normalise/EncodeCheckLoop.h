#pragma once

// Encodes a spooled target until what a player decodes of it is at the
// wanted loudness under the true-peak ceiling: each encoding is decoded in
// memory and measured, and GainSearch decides whether it is kept or how the
// next one is corrected.

#include "render/TargetReport.h"
#include "render/normalise/EncodedLoudness.h"
#include "render/normalise/GainSearch.h"
#include "render/normalise/TargetEncoding.h"

#include <filesystem>
#include <vector>

namespace velmora::render {

class IdleCores;

struct CheckedEncoding {
    TargetEncoding encoding;  // not saved yet
    LoudnessFigures decoded;
    bool audible;   // loud enough to measure, so normalised
    double gainDb;  // the encoding's, 0 when not audible
    std::vector<Warning> warnings;
};

// Throws codec::SaveError naming `target` when an encoding fails.
CheckedEncoding encodeChecked(const SpooledTarget& spooled, const SpoolFigures& figures, double targetLufs,
                              const std::filesystem::path& target, const IdleCores* cores);

}
