#pragma once

#include "codec/Crc16.h"
#include "codec/FileEncoder.h"
#include "codec/InfoFrame.h"
#include "codec/Mp3Encoder.h"

#include <memory>
#include <optional>

namespace velmora::codec {

// An MP3 file: an ID3v2.4 tag, then an Info frame with the exact length,
// encoder delay and padding, then the LAME frames. Each finish() ends a
// LAME segment; encode() after it starts the next one, so a file saved
// after recording on holds each segment's padding and the next one's
// priming at their join (up to three frames of near-silence).
// What goes before the stream in an MP3 file: the ID3v2.4 tag with `tags`
// (the encoder named), then the Info frame for `stream`.
std::vector<std::uint8_t> mp3FileHead(const WaveFormat& format, const TagContents& tags,
                                      const Mp3StreamSummary& stream);

class Mp3FileEncoder final : public FileEncoder {
public:
    // `sourceRate`: the rate of the recorded signal, which the Info frame
    // notes. Throws RecordingError when LAME does not take `format`.
    Mp3FileEncoder(const WaveFormat& format, int sourceRate);

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) override;
    void finish(std::vector<std::uint8_t>& out) override;
    std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const override;

private:
    void checksum(const std::vector<std::uint8_t>& out, std::size_t from);

    const WaveFormat format_;
    const int sourceRate_;
    std::unique_ptr<Mp3Encoder> segment_;
    Crc16 crc_;  // over every byte of the stream
    std::int64_t audioFrames_ = 0;
    std::optional<int> firstDelay_;
    // What the Info frame says: the stream as of the last finish().
    Mp3StreamSummary finished_;
};

}
