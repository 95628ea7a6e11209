#pragma once

// The audio format inside the engine: everything the sound card renders,
// records or plays is interleaved stereo float, produced in fixed blocks so
// that time is counted in frames everywhere. The rate is the card's: 48000 Hz
// for a card that also feeds the speakers, or a recording's own rate for a
// card that only converts, so nothing has to be resampled.

#include <cstddef>
#include <cstdint>

namespace velmora::engine {

// The rate of a card that plays to the speakers, and the default.
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr int kBlockFrames = 256;

// The cheapest rate for a card that only converts into a recording at
// `recordingRate`: the recording's own rate when that is at least 22050 Hz,
// else its smallest multiple that is (32000 Hz for 16000 Hz), which the
// recorder then halves. Lower, the synthesizer folds the SoundFont's highs
// (cymbals) back into the recorded band: its interpolation has no
// anti-alias filter. docs/benchmarks.md shows the spectra this rests on.
constexpr int conversionCardRate(int recordingRate)
{
    if (recordingRate <= 0)
        return kSampleRate;
    int rate = recordingRate;
    while (rate < 22050)
        rate += recordingRate;
    return rate;
}

// Nearest frame to a time in microseconds (times are never negative).
constexpr std::int64_t framesFromUs(std::int64_t us, int sampleRate = kSampleRate)
{
    return (us * sampleRate + 500000) / 1000000;
}

constexpr std::int64_t usFromFrames(std::int64_t frames, int sampleRate = kSampleRate)
{
    return (frames * 1000000 + sampleRate / 2) / sampleRate;
}

}
