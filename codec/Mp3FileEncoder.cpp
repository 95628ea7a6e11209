/*
 * Runs samples through one LAME encoder per segment while keeping totals over the whole stream,
 * then builds the bytes that go before it. encode() and finish() start a segment when none is
 * running; finish() ends it and stores the summary that fileHead() writes out, so the head
 * describes the stream as of the last finish().
 */
#include "codec/Mp3FileEncoder.h"

#include "codec/Id3Tag.h"

namespace velmora::codec {

Mp3FileEncoder::Mp3FileEncoder(const WaveFormat& format, int sourceRate)
    : format_(format)
    , sourceRate_(sourceRate)
    , segment_(std::make_unique<Mp3Encoder>(format))
{ }

void Mp3FileEncoder::checksum(const std::vector<std::uint8_t>& out, std::size_t from)
{
    // `out` may already hold earlier bytes; only those from `from` on are new, and each enters the
    // running CRC once, in stream order.
    crc_.update(out.data() + from, out.size() - from);
}

void Mp3FileEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    if (!segment_)
        segment_ = std::make_unique<Mp3Encoder>(format_);
    const std::size_t from = out.size();
    segment_->encode(interleaved, frames, out);
    checksum(out, from);
}

void Mp3FileEncoder::finish(std::vector<std::uint8_t>& out)
{
    if (!segment_)
        segment_ = std::make_unique<Mp3Encoder>(format_);
    const std::size_t from = out.size();
    segment_->finish(out);
    checksum(out, from);
    if (!firstDelay_)
        firstDelay_ = segment_->encoderDelay();
    audioFrames_ += segment_->frameCount();
    // Delay comes from the first segment and padding from the last, the two ends a player trims;
    // segments of 100 and 50 frames give 150. The byte count stays 0 until fileHead() fills it in.
    finished_ = Mp3StreamSummary{audioFrames_, 0,           *firstDelay_,        segment_->encoderPadding(),
                                 crc_.value(), sourceRate_, segment_->settings()};
    segment_.reset();
}

std::vector<std::uint8_t> mp3FileHead(const WaveFormat& format, const TagContents& tags, const Mp3StreamSummary& stream)
{
    TagContents named = tags;
    named.encoder = mp3EncoderName();
    std::vector<std::uint8_t> head = renderId3Tag(named);
    const std::vector<std::uint8_t> info = makeInfoFrame(format, stream);
    head.insert(head.end(), info.begin(), info.end());
    return head;
}

std::vector<std::uint8_t> Mp3FileEncoder::fileHead(const TagContents& tags, std::uint64_t streamBytes) const
{
    Mp3StreamSummary stream = finished_;
    stream.audioBytes = streamBytes;
    return mp3FileHead(format_, tags, stream);
}

}
