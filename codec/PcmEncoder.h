#pragma once

#include "codec/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::codec {

// A float sample (-1..1, clamped) as a signed integer sample of `bits` bits
// (16 or 24), rounded: the same value in a WAV and a FLAC file.
inline std::int32_t pcmSample(float sample, int bits)
{
    const float fullScale = bits == 24 ? 8388607.0f : 32767.0f;
    return static_cast<std::int32_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * fullScale));
}

// pcmSample() of `count` samples into `out`: the same integers, four at a
// time where the processor has the instructions.
void pcmSamples(const float* samples, std::size_t count, int bits, std::int32_t* out);

// Converts float frames (-1..1, already at the format's rate and channel
// count) to the format's little-endian PCM samples: signed 24 or 16 bit,
// unsigned 8 bit, or the floats themselves (32 bit, as they come). Stateless apart from the format; any one thread at a time.
class PcmEncoder {
public:
    explicit PcmEncoder(const WaveFormat& format);

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) const;
    int bytesPerFrame() const { return format_.channels * format_.bitsPerSample / 8; }

private:
    WaveFormat format_;
};

}
