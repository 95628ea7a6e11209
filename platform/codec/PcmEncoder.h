#pragma once

#include "platform/codec/WaveFormat.h"

#include <cstdint>
#include <vector>

namespace velmora::codec {

// Converts float frames (-1..1, already at the template's rate and channel
// count) to the template's little-endian PCM samples: signed 16 bit or
// unsigned 8 bit. Stateless apart from the format; any one thread at a time.
class PcmEncoder {
public:
    explicit PcmEncoder(const WaveFormat& format);

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) const;
    int bytesPerFrame() const { return format_.channels * format_.bitsPerSample / 8; }

private:
    WaveFormat format_;
};

}
