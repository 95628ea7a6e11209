#pragma once

#include <cmath>

namespace velmora::synth {

// Below this a recirculating value is set to exactly zero, 300 dB under
// full scale: a dying tail never reaches the denormal numbers that would
// slow the processor down, whatever its flush-to-zero mode, and ends in true
// silence.
inline constexpr float kFlushBelow = 1e-15f;

inline float flushed(float v)
{
    return std::fabs(v) < kFlushBelow ? 0.0f : v;
}

}
