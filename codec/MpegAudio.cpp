/*
 * Holds the MPEG audio header tables and the arithmetic that turns a version, bitrate and sample
 * rate into indices, sizes and header bytes, and back. Lookups report an unknown value as 0 or an
 * empty optional, so callers must check before they build or measure a frame.
 */
#include "codec/MpegAudio.h"

namespace velmora::codec::mpeg {

namespace {

// The position in a table is the header's bitrate index. A 0 marks an index without a usable
// bitrate, in the MPEG-2.5 table also from 9 up.
constexpr std::array<int, 15> kMpeg1Bitrates{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kMpeg2Bitrates{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 15> kMpeg25Bitrates{0, 8, 16, 24, 32, 40, 48, 56, 64, 0, 0, 0, 0, 0, 0};

const std::array<int, 15>& bitrates(Version version)
{
    switch (version) {
    case Version::Mpeg1:
        return kMpeg1Bitrates;
    case Version::Mpeg2:
        return kMpeg2Bitrates;
    case Version::Mpeg25:
        return kMpeg25Bitrates;
    }
    return kMpeg1Bitrates;
}

// Index of the rate within its version's table (header bits 11-10).
int sampleRateIndex(int sampleRate)
{
    // Any other rate lands on 2 as well, so the rate must be one that versionForRate() knows.
    switch (sampleRate) {
    case 44100:
    case 22050:
    case 11025:
        return 0;
    case 48000:
    case 24000:
    case 12000:
        return 1;
    default:
        return 2;  // 32000, 16000, 8000
    }
}

}

std::optional<Version> versionForRate(int sampleRate)
{
    switch (sampleRate) {
    case 32000:
    case 44100:
    case 48000:
        return Version::Mpeg1;
    case 16000:
    case 22050:
    case 24000:
        return Version::Mpeg2;
    case 8000:
    case 11025:
    case 12000:
        return Version::Mpeg25;
    default:
        return std::nullopt;
    }
}

int bitrateIndex(Version version, int kbps)
{
    const auto& table = bitrates(version);
    // Starts at 1 because 0 is the answer for not found. The test for kbps 0 keeps it from
    // matching the empty entries of the MPEG-2.5 table.
    for (int i = 1; i < static_cast<int>(table.size()); ++i)
        if (table[i] == kbps && kbps != 0)
            return i;
    return 0;
}

int bitrateForIndex(Version version, int index)
{
    if (index < 1 || index >= 15)
        return 0;
    return bitrates(version)[index];
}

int sampleRateForIndex(Version version, int index)
{
    constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    if (index < 0 || index > 2)
        return 0;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: index 0 gives 44100, 22050 or
    // 11025.
    return kMpeg1Rates[index] / (version == Version::Mpeg1 ? 1 : version == Version::Mpeg2 ? 2 : 4);
}

int samplesPerFrame(Version version)
{
    return version == Version::Mpeg1 ? 1152 : 576;
}

int sideInfoSize(Version version, int channels)
{
    if (version == Version::Mpeg1)
        return channels == 1 ? 17 : 32;
    return channels == 1 ? 9 : 17;
}

int frameSize(Version version, int kbps, int sampleRate)
{
    // The coefficient is the samples per frame divided by 8 bits. The division drops the fraction,
    // so 128 kbps at 44100 Hz gives 417 bytes; a padded frame has one more, which the caller adds.
    // sampleRate must not be 0.
    const int coefficient = version == Version::Mpeg1 ? 144 : 72;
    return coefficient * kbps * 1000 / sampleRate;
}

std::array<std::uint8_t, 4> frameHeader(Version version, int bitrateIndex, int sampleRate, int channels)
{
    const int versionBits = version == Version::Mpeg1 ? 3 : version == Version::Mpeg2 ? 2 : 0;
    const int modeBits = channels == 1 ? 3 : 1;  // mono : joint stereo
    // The padding bit stays 0, so the frame is exactly frameSize() bytes long. MPEG-1 with bitrate
    // index 9 at 44100 Hz in stereo gives FF FB 90 44.
    return {
        0xFF,
        static_cast<std::uint8_t>(0xE0 | (versionBits << 3) | (1 << 1) /* layer III */ | 1 /* no CRC */),
        static_cast<std::uint8_t>((bitrateIndex << 4) | (sampleRateIndex(sampleRate) << 2)),
        static_cast<std::uint8_t>((modeBits << 6) | (1 << 2) /* original */),
    };
}

}
