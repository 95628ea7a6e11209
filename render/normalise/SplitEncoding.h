#pragma once

// A spooled MP3 target encoded in two halves at once (codec::SplitMp3),
// from the limiter's output kept in a spool of its own: the limiter runs on
// a thread of its own, ahead of both encoders, which wait for the frames
// they need.

#include "render/normalise/TargetEncoding.h"

#include <filesystem>
#include <optional>

namespace velmora::render {

// Nothing when the target is too short to split or no seam is found.
std::optional<TargetEncoding> encodeInTwo(const SpooledTarget& spooled, double gainDb, double ceilingDbtp,
                                          const std::filesystem::path& target);

}
