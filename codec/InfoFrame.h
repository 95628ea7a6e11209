#pragma once

#include "codec/Mp3Encoder.h"
#include "codec/WaveFormat.h"

#include <cstdint>
#include <vector>

namespace velmora::codec {

// What the Info frame says about the MP3 frames that follow it.
struct Mp3StreamSummary {
    std::int64_t audioFrames = 0;  // MPEG frames after the Info frame
    std::uint64_t audioBytes = 0;  // their size in bytes
    int encoderDelay = 0;          // samples to drop at the start
    int encoderPadding = 0;        // samples to drop at the end
    std::uint16_t musicCrc = 0;    // Crc16 over the audioBytes
    int sourceRate = 0;            // rate of the recorded signal
    Mp3EncoderSettings encoder;
};

// A silent Layer III frame carrying a LAME-style "Info" tag (frames, bytes,
// TOC, quality; then the LAME extension with encoder delay and padding,
// music length and CRCs), so players show the exact recorded length and
// decode no extra audio. It uses the stream's MPEG version, sample rate and
// channel mode with the smallest bitrate whose frame holds the tag. Pure.
std::vector<std::uint8_t> makeInfoFrame(const WaveFormat& format, const Mp3StreamSummary& stream);

}
