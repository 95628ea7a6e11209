#include "codec/PcmEncoder.h"

#include <bit>

namespace velmora::codec {

PcmEncoder::PcmEncoder(const WaveFormat& format) : format_(format)
{
    const int bits = format.bitsPerSample;
    if (format.encoding != WaveFormat::Encoding::Pcm || (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        || format.channels < 1 || format.channels > 2)
        throw RecordingError("Cannot record " + describe(format));
}

void PcmEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) const
{
    const std::size_t samples = frames * static_cast<std::size_t>(format_.channels);
    if (format_.bitsPerSample == 8) {
        for (std::size_t i = 0; i < samples; ++i) {
            const long v = std::lrint(std::clamp(interleaved[i], -1.0f, 1.0f) * 127.0f) + 128;
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return;
    }
    if (format_.bitsPerSample == 32) {
        static_assert(std::endian::native == std::endian::little, "WAV floats are little-endian");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(interleaved);
        out.insert(out.end(), bytes, bytes + samples * sizeof(float));
        return;
    }
    const int bytes = format_.bitsPerSample / 8;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<std::uint32_t>(pcmSample(interleaved[i], format_.bitsPerSample));
        for (int b = 0; b < bytes; ++b)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
}

}
