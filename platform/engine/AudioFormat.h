#pragma once

// The one audio format inside the engine: everything the sound card renders,
// records or plays is 48000 Hz interleaved stereo float, produced in fixed
// blocks so that time is counted in frames everywhere.

#include <cstddef>
#include <cstdint>

namespace velmora::engine {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr int kBlockFrames = 256;

// Nearest frame to a time in microseconds (times are never negative).
constexpr std::int64_t framesFromUs(std::int64_t us)
{
    return (us * kSampleRate + 500000) / 1000000;
}

constexpr std::int64_t usFromFrames(std::int64_t frames)
{
    return (frames * 1000000 + kSampleRate / 2) / kSampleRate;
}

}
