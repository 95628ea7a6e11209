#pragma once

// A spool's frames through a gain and a true-peak limiter, in order and
// aligned with the spool (the limiter's look-ahead taken out).

#include "render/normalise/FrameSpool.h"

#include <cstddef>
#include <functional>

namespace velmora::render {

using FrameEmitter = std::function<void(const float* frames, std::size_t count)>;

// Gain and limiter over the whole of `spool` (at `rate`), the frames in
// order to `emit`: exactly as many as the spool holds. With `limiterGains`,
// the limiter's gain of each of those frames is appended to it too (one
// channel), the gain the target's parts take to follow its limiting. With
// `partsPeaks` (one per frame: the largest sample of any part, the stems),
// the limiter holds those under the ceiling too, as if they were a channel
// of the mix: no part then goes over where the mix does not.
void limitSpool(const FrameSpool& spool, int rate, double gainDb, double ceilingDbtp, const FrameEmitter& emit,
                FrameSpool* limiterGains = nullptr, const FrameSpool* partsPeaks = nullptr);

}
