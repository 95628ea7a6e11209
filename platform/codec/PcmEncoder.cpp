/*
 * Turns float samples into little-endian PCM bytes appended to the caller's vector; the
 * constructor admits only the layouts encode() can write, so encode() itself has no error path.
 */
#include "platform/codec/PcmEncoder.h"

#include <algorithm>
#include <cmath>

namespace velmora::codec {

PcmEncoder::PcmEncoder(const WaveFormat& format)
    : format_(format)
{
    if (format.encoding != WaveFormat::Encoding::Pcm || (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        || format.channels < 1 || format.channels > 2)
        throw RecordingError("Cannot record " + describe(format));
}

void PcmEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) const
{
    const std::size_t samples = frames * static_cast<std::size_t>(format_.channels);
    if (format_.bitsPerSample == 8) {
        for (std::size_t i = 0; i < samples; ++i) {
            // Unsigned 8 bit is centred on 128: -1 gives 1, 0 gives 128 and 1 gives 255.
            const long v = std::lrint(std::clamp(interleaved[i], -1.0f, 1.0f) * 127.0f) + 128;
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        // Clamping first keeps loud input from wrapping round. -1 becomes -32767, or 0x8001,
        // stored as 01 80.
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(std::clamp(interleaved[i], -1.0f, 1.0f) * 32767.0f)));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}

}
