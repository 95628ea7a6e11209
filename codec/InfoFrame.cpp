#include "codec/InfoFrame.h"

#include "codec/Crc16.h"
#include "codec/MpegAudio.h"

#include <algorithm>

namespace velmora::codec {

namespace {

// "Info" + flags + frames + bytes + 100-byte TOC + quality.
constexpr int kXingBytes = 4 + 4 + 4 + 4 + 100 + 4;
// The LAME extension up to and including its own CRC.
constexpr int kLameExtensionBytes = 36;
constexpr std::uint32_t kXingFlags = 0x1 | 0x2 | 0x4 | 0x8;  // frames, bytes, TOC, quality
constexpr int kVbrMethodCbr = 1;

void put32be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t clamp32(std::uint64_t v)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

int sourceRateCode(int rate)
{
    if (rate <= 32000)
        return 0;
    if (rate <= 44100)
        return 1;
    if (rate <= 48000)
        return 2;
    return 3;
}

}

std::vector<std::uint8_t> makeInfoFrame(const WaveFormat& format, const Mp3StreamSummary& stream)
{
    const mpeg::Version version = mpeg::versionForRate(format.sampleRate).value_or(mpeg::Version::Mpeg1);
    const int tagOffset = 4 + mpeg::sideInfoSize(version, format.channels);
    const int needed = tagOffset + kXingBytes + kLameExtensionBytes;
    int index = 1;
    while (index < 14 && mpeg::frameSize(version, mpeg::bitrateForIndex(version, index), format.sampleRate) < needed)
        ++index;
    const int kbps = mpeg::bitrateForIndex(version, index);
    const auto size = static_cast<std::size_t>(mpeg::frameSize(version, kbps, format.sampleRate));

    std::vector<std::uint8_t> frame(std::max<std::size_t>(size, static_cast<std::size_t>(needed)), 0);
    const auto header = mpeg::frameHeader(version, index, format.sampleRate, format.channels);
    std::copy(header.begin(), header.end(), frame.begin());
    // Side information stays zero: a decoder that ignores the tag hears silence.

    const std::uint64_t totalBytes = frame.size() + stream.audioBytes;
    std::uint8_t* p = frame.data() + tagOffset;
    std::copy_n("Info", 4, p);
    put32be(p + 4, kXingFlags);
    put32be(p + 8, clamp32(static_cast<std::uint64_t>(std::max<std::int64_t>(stream.audioFrames, 0))));
    put32be(p + 12, clamp32(totalBytes));
    // Constant bitrate: byte position grows linearly with time.
    for (int i = 0; i < 100; ++i)
        p[16 + i] = static_cast<std::uint8_t>(std::min(255, i * 256 / 100));
    put32be(p + 116, static_cast<std::uint32_t>(stream.encoder.quality));

    std::uint8_t* lame = p + kXingBytes;
    const std::string& name = stream.encoder.version;
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 9), lame);
    lame[9] = kVbrMethodCbr;  // tag revision 0
    lame[10] = static_cast<std::uint8_t>(std::clamp((stream.encoder.lowpassHz + 50) / 100, 0, 255));
    // 11..14 peak amplitude, 15..18 replay gain: not measured, left zero.
    lame[19] = static_cast<std::uint8_t>(0x10 | (stream.encoder.athType & 0x0F));  // psychoacoustic tuning on
    lame[20] = static_cast<std::uint8_t>(std::min(format.bitrateKbps, 255));
    const int delay = std::clamp(stream.encoderDelay, 0, 0xFFF);
    const int padding = std::clamp(stream.encoderPadding, 0, 0xFFF);
    lame[21] = static_cast<std::uint8_t>(delay >> 4);
    lame[22] = static_cast<std::uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
    lame[23] = static_cast<std::uint8_t>(padding & 0xFF);
    const int stereoMode = format.channels == 1 ? 0 : 3;  // mono : joint stereo
    lame[24] =
        static_cast<std::uint8_t>((sourceRateCode(stream.sourceRate) << 6) | (stereoMode << 2) | 1 /* noise shaping */);
    // 25 MP3 gain, 26..27 preset and surround: none.
    put32be(lame + 28, clamp32(totalBytes));
    lame[32] = static_cast<std::uint8_t>(stream.musicCrc >> 8);
    lame[33] = static_cast<std::uint8_t>(stream.musicCrc & 0xFF);

    // The tag's CRC covers the frame from its first byte up to the CRC itself.
    Crc16 crc;
    const std::size_t crcAt = static_cast<std::size_t>(tagOffset + kXingBytes + 34);
    crc.update(frame.data(), crcAt);
    frame[crcAt] = static_cast<std::uint8_t>(crc.value() >> 8);
    frame[crcAt + 1] = static_cast<std::uint8_t>(crc.value() & 0xFF);
    return frame;
}

}
