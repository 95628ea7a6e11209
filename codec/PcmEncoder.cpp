/*
 * Turns float samples into integers or into the sample bytes of a WAV file. The PcmEncoder
 * constructor checks the format, so encode() can branch on the bit depth alone; it appends to
 * `out` and keeps nothing between calls.
 */
#include "codec/PcmEncoder.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::codec {

void pcmSamples(const float* samples, std::size_t count, int bits, std::int32_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // The conversion rounds in the current mode as lrint does. A NaN, which
    // pcmSample() makes 0 (lrint's 64-bit "invalid" value cut to 32 bits),
    // becomes 0 first; anything else is clamped to -1..1.
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f);
    const __m128 fullScale = _mm_set1_ps(bits == 24 ? 8388607.0f : 32767.0f);
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(samples + i);
        // The ordered compare gives all ones for a number and zero for a NaN, so the mask keeps
        // the clamped value or leaves 0.
        const __m128 clamped = _mm_and_ps(_mm_min_ps(high, _mm_max_ps(low, x)), _mm_cmpord_ps(x, x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_cvtps_epi32(_mm_mul_ps(clamped, fullScale)));
    }
#endif
    // The one to three samples left over, or all of them without SSE2.
    for (; i < count; ++i)
        out[i] = pcmSample(samples[i], bits);
}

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
            // Unsigned, with silence at 128: -1 gives 1, 0 gives 128 and 1 gives 255.
            const long v = std::lrint(std::clamp(interleaved[i], -1.0f, 1.0f) * 127.0f) + 128;
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return;
    }
    if (format_.bitsPerSample == 32) {
        static_assert(std::endian::native == std::endian::little, "WAV floats are little-endian");
        // Copied without clamping, so values beyond -1..1 stay as they are.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(interleaved);
        out.insert(out.end(), bytes, bytes + samples * sizeof(float));
        return;
    }
    const int bytes = format_.bitsPerSample / 8;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<std::uint32_t>(pcmSample(interleaved[i], format_.bitsPerSample));
        // Lowest byte first, in two's complement: -1.0 at 16 bits is -32767, or 0xFFFF8001, and
        // goes out as 01 80.
        for (int b = 0; b < bytes; ++b)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
}

}
