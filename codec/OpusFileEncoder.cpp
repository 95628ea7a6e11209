/*
 * Cuts float frames into 960-frame packets, encodes them with libopus and pages them through
 * stream_. encode() gathers input in frame_ and hands each full packet to encodePacket(); finish()
 * pads with silence and ends the stream. The header pages take another path: the constructor runs
 * them through stream_ and drops the bytes, and fileHead() builds the real ones on a stream of its
 * own. This works only while both runs make the same number of pages.
 */
#include "codec/OpusFileEncoder.h"

#include "codec/XiphComment.h"

#include <opus/opus.h>

#include <algorithm>

namespace velmora::codec {

namespace {

constexpr int kPacketFrames = OpusFileEncoder::kRate / 50;  // 20 ms
// libopus's advice for the largest packet buffer.
constexpr std::size_t kMaxPacketBytes = 4000;
// One logical stream per file; a fixed serial number makes the same
// recording give the same bytes.
constexpr std::uint32_t kSerial = 0x4F707573;
// Nine bytes with the terminating zero; only the first eight go into the packet.
constexpr char kTagsMagic[] = "OpusTags";

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}

void OpusFileEncoder::Deleter::operator()(OpusEncoder* encoder) const
{
    opus_encoder_destroy(encoder);
}

// The members are built before the body checks the format, so frame_ is sized for at least one
// channel: a negative count would otherwise turn into a huge size.
OpusFileEncoder::OpusFileEncoder(const WaveFormat& format)
    : format_(format)
    , stream_(kSerial)
    , frame_(static_cast<std::size_t>(kPacketFrames * std::max(format.channels, 1)))
    , packet_(kMaxPacketBytes)
{
    const std::string refused = "The Opus encoder does not accept " + describe(format)
        + (format.sampleRate != kRate ? " (Opus runs at 48000 Hz)" : "");
    if (format.encoding != WaveFormat::Encoding::Opus || format.sampleRate != kRate || format.channels < 1
        || format.channels > 2 || format.bitrateKbps < 6 || format.bitrateKbps > 510)
        throw RecordingError(refused);
    int error = OPUS_OK;
    encoder_.reset(opus_encoder_create(kRate, format.channels, OPUS_APPLICATION_AUDIO, &error));
    if (!encoder_ || error != OPUS_OK)
        throw RecordingError(refused);
    OpusEncoder* e = encoder_.get();
    // libopus counts bits per second, hence the factor 1000. The look-ahead has to be known before
    // headerPages() below, which writes it into the head.
    if (opus_encoder_ctl(e, OPUS_SET_BITRATE(format.bitrateKbps * 1000)) != OPUS_OK
        || opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC)) != OPUS_OK
        || opus_encoder_ctl(e, OPUS_GET_LOOKAHEAD(&preSkip_)) != OPUS_OK)
        throw RecordingError(refused);
    // The stream's own header pages are made again, with the tags, at save
    // time; these only number the audio pages after them.
    headerPages({}, stream_);
}

OpusFileEncoder::~OpusFileEncoder() = default;

std::vector<std::uint8_t> OpusFileEncoder::headerPages(const TagContents& tags, OggStream& stream) const
{
    std::vector<std::uint8_t> head{'O', 'p', 'u', 's', 'H',
                                   'e', 'a', 'd', 1,   static_cast<std::uint8_t>(format_.channels)};
    put16(head, static_cast<unsigned>(preSkip_));
    // Low half first, which makes a 32-bit little-endian number: 48000 is 0xBB80, so the bytes are
    // 80 BB 00 00.
    put16(head, kRate & 0xFFFF);
    put16(head, kRate >> 16);  // the input rate, as it was
    put16(head, 0);            // no output gain
    head.push_back(0);         // mapping family 0: mono or stereo
    std::vector<std::uint8_t> pages;
    stream.add(head.data(), head.size(), 0);
    stream.flush(pages);

    std::vector<std::uint8_t> comment(kTagsMagic, kTagsMagic + 8);
    // The limit leaves room for the eight magic bytes: 65024 - 8 = 65016. The whole packet must
    // fit one page, because the audio pages were numbered after exactly two header pages, whatever
    // the tags are.
    const std::vector<std::uint8_t> body =
        renderXiphComment(tags, opus_get_version_string(), false, kMaxOnePagePacket - comment.size());
    comment.insert(comment.end(), body.begin(), body.end());
    stream.add(comment.data(), comment.size(), 0);
    stream.flush(pages);
    return pages;
}

// Encodes the whole of frame_, so the caller must have filled it, with silence if need be.
// `lastGranule` counts only when `last` is set.
void OpusFileEncoder::encodePacket(bool last, std::int64_t lastGranule, std::vector<std::uint8_t>& out)
{
    const opus_int32 bytes = opus_encode_float(encoder_.get(), frame_.data(), kPacketFrames, packet_.data(),
                                               static_cast<opus_int32>(packet_.size()));
    if (bytes < 0)
        throw RecordingError(std::string("The Opus encoder failed: ") + opus_strerror(bytes));
    ++packets_;
    // packets_ already includes this packet, so the granule position is where it ends: 960 for the
    // first, 1920 for the second.
    stream_.add(packet_.data(), static_cast<std::size_t>(bytes), last ? lastGranule : packets_ * kPacketFrames, last);
    if (last)
        stream_.flush(out);
    else
        stream_.takePages(out);
    frameFill_ = 0;
}

void OpusFileEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    if (finished_)
        throw RecordingError("An Opus recording cannot go on after it has been saved");
    const auto channels = static_cast<std::size_t>(format_.channels);
    samplesIn_ += static_cast<std::int64_t>(frames);
    while (frames > 0) {
        // Takes no more than the open packet lacks. From an empty frame_, 4096 frames make four
        // packets (3840 frames) and leave 256 waiting for the next call.
        const std::size_t n = std::min(frames, static_cast<std::size_t>(kPacketFrames) - frameFill_);
        std::copy_n(interleaved, n * channels, frame_.begin() + static_cast<long>(frameFill_ * channels));
        frameFill_ += n;
        interleaved += n * channels;
        frames -= n;
        if (frameFill_ == static_cast<std::size_t>(kPacketFrames))
            encodePacket(false, 0, out);
    }
}

void OpusFileEncoder::finish(std::vector<std::uint8_t>& out)
{
    if (finished_)
        return;
    // Set before any encoding, so that a finish() that throws below is not run again by a later
    // call.
    finished_ = true;
    // The decoder's output runs `preSkip_` samples behind its input: the
    // packets go on, over silence, until they cover that much past the end;
    // the last granule position cuts the rest.
    const std::int64_t end = preSkip_ + samplesIn_;
    const auto channels = static_cast<std::size_t>(format_.channels);
    for (;;) {
        std::fill(frame_.begin() + static_cast<long>(frameFill_ * channels), frame_.end(), 0.0f);
        // With a pre-skip of 312, 1900 recorded frames and one packet out, `end` is 2212. The
        // packet ending at 1920 falls short, so another of pure silence follows, ending at 2880
        // but marked 2212. Even an empty recording gets one packet, which carries the end of the
        // stream.
        const bool last = (packets_ + 1) * kPacketFrames >= end;
        encodePacket(last, end, out);
        if (last)
            return;
    }
}

std::vector<std::uint8_t> OpusFileEncoder::fileHead(const TagContents& tags, std::uint64_t) const
{
    // stream_ has moved on to the audio, so a fresh stream with the same serial numbers these
    // pages from 0, taking the places of the two the constructor dropped. Nothing in the encoder
    // changes, and it can be called again with other tags.
    OggStream stream(kSerial);
    return headerPages(tags, stream);
}

}
