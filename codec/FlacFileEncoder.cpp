/*
 * Encodes float frames to FLAC through libFLAC and builds the file's metadata by hand. encode()
 * and finish() point out_ at the caller's vector for the length of their libFLAC calls, and the
 * write callback appends the frames there. Finishing also makes libFLAC hand its totals to the
 * metadata callback, which packs them into streamInfo_. fileHead() copies that block, so it
 * describes the stream only after finish().
 */
#include "codec/FlacFileEncoder.h"

#include "codec/PcmEncoder.h"
#include "codec/XiphComment.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>

namespace velmora::codec {

namespace {

// Level 3 (linear prediction, channels coded apart) encodes 1.6x as fast as
// libFLAC's default 5 for files 0.4 % larger (measured on a 9-minute
// orchestral render): a target with stems encodes seventeen streams.
constexpr unsigned kCompressionLevel = 3;
// A metadata block's length has 24 bits.
constexpr std::size_t kMaxBlockBytes = 0xFFFFFF;
// Bounds samples_, however many frames one encode() call brings.
constexpr std::size_t kChunkFrames = 4096;

enum BlockType : std::uint8_t { kStreamInfo = 0, kVorbisComment = 4 };

// Four bytes: the top bit of the first marks the last metadata block, its other bits hold the
// type, and the size follows in 24 bits, high byte first. A final comment block of 300 bytes gives
// 84 00 01 2C. Higher size bits would be dropped.
void putBlockHeader(std::vector<std::uint8_t>& out, BlockType type, bool last, std::size_t size)
{
    out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
    out.push_back(static_cast<std::uint8_t>(size >> 16));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
}

// Writes `value` as `bits` bits, most significant first, into a big-endian
// bit string.
class BitWriter {
public:
    // `out` must be zeroed beforehand and long enough for everything put: put() only sets one bits
    // and checks no bounds.
    explicit BitWriter(std::uint8_t* out) : out_(out) { }
    void put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++bit_) {
            if ((value >> i) & 1)
                out_[bit_ / 8] |= static_cast<std::uint8_t>(0x80 >> (bit_ % 8));
        }
    }

private:
    std::uint8_t* out_;
    std::size_t bit_ = 0;
};

}

struct FlacFileEncoder::Codec {
    Codec() : encoder(FLAC__stream_encoder_new()) { }
    ~Codec()
    {
        if (encoder)
            FLAC__stream_encoder_delete(encoder);
    }
    // A copy would delete the same libFLAC encoder twice.
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    FLAC__StreamEncoder* encoder;
};

struct FlacFileEncoder::Callbacks {
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                std::size_t bytes, std::uint32_t samples, std::uint32_t, void* self)
    {
        auto* encoder = static_cast<FlacFileEncoder*>(self);
        // What comes before the first frame is libFLAC's provisional metadata.
        encoder->framesStarted_ = encoder->framesStarted_ || samples > 0;
        // out_ is null outside encode() and finish(), so what libFLAC emits while being set up or
        // deleted is dropped.
        if (encoder->framesStarted_ && encoder->out_)
            encoder->out_->insert(encoder->out_->end(), buffer, buffer + bytes);
        // Dropped bytes are reported as written too; any other status would make libFLAC stop with
        // an error.
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static void metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        auto& body = static_cast<FlacFileEncoder*>(self)->streamInfo_;
        // BitWriter cannot clear bits, so old contents would mix with the new.
        body.fill(0);
        BitWriter bits(body.data());
        bits.put(info.min_blocksize, 16);
        bits.put(info.max_blocksize, 16);
        bits.put(info.min_framesize, 24);
        bits.put(info.max_framesize, 24);
        bits.put(info.sample_rate, 20);
        // Channels and sample size are stored less one: stereo is 1 and 24 bits is 23. The channel
        // field starts at bit 100, so stereo sets bit 102, which is 0x02 in byte 12.
        bits.put(info.channels - 1, 3);
        bits.put(info.bits_per_sample - 1, 5);
        bits.put(info.total_samples, 36);
        // The fields above fill 16+16+24+24+20+3+5+36 = 144 bits, or 18 bytes; the 16-byte MD5
        // completes the 34.
        std::copy(std::begin(info.md5sum), std::end(info.md5sum), body.begin() + 18);
    }
};

FlacFileEncoder::FlacFileEncoder(const WaveFormat& format) : format_(format), codec_(std::make_unique<Codec>())
{
    const std::string refused = "The FLAC encoder does not accept " + describe(format);
    if (!codec_->encoder || format.encoding != WaveFormat::Encoding::Flac
        || (format.bitsPerSample != 16 && format.bitsPerSample != 24) || format.channels < 1 || format.channels > 2
        || format.sampleRate <= 0)
        throw RecordingError(refused);
    FLAC__StreamEncoder* e = codec_->encoder;
    FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(format.channels));
    FLAC__stream_encoder_set_bits_per_sample(e, static_cast<unsigned>(format.bitsPerSample));
    FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(format.sampleRate));
    FLAC__stream_encoder_set_compression_level(e, kCompressionLevel);
    // The two nulls are the seek and tell callbacks: libFLAC cannot go back to correct its header,
    // so the final values come through the metadata callback. libFLAC keeps `this`, so the object
    // must stay at its address.
    if (FLAC__stream_encoder_init_stream(e, &Callbacks::write, nullptr, nullptr, &Callbacks::metadata, this)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw RecordingError(refused);
    samples_.reserve(kChunkFrames * static_cast<std::size_t>(format.channels));
}

FlacFileEncoder::~FlacFileEncoder()
{
    // Deleting an unfinished encoder finishes it, into the callbacks: while
    // the members they write to are there, and with nowhere to write frames.
    out_ = nullptr;
    codec_.reset();
}

void FlacFileEncoder::encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out)
{
    if (finished_)
        throw RecordingError("A FLAC recording cannot go on after it has been saved");
    const auto channels = static_cast<std::size_t>(format_.channels);
    out_ = &out;
    // Converts and encodes chunk by chunk: 10000 frames go as 4096, 4096 and 1808. libFLAC counts
    // frames here, hence `n`, while the conversion counts single values, n * channels.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kChunkFrames, frames - done);
        samples_.resize(n * channels);
        pcmSamples(interleaved + done * channels, n * channels, format_.bitsPerSample, samples_.data());
        const bool ok =
            FLAC__stream_encoder_process_interleaved(codec_->encoder, samples_.data(), static_cast<unsigned>(n));
        if (!ok) {
            // Cleared before throwing as well, since the caller's vector may be gone by the next
            // callback.
            out_ = nullptr;
            throw RecordingError(std::string("The FLAC encoder failed: ")
                                 + FLAC__stream_encoder_get_resolved_state_string(codec_->encoder));
        }
        done += n;
    }
    out_ = nullptr;
}

void FlacFileEncoder::finish(std::vector<std::uint8_t>& out)
{
    // A repeated finish() appends nothing.
    if (finished_)
        return;
    out_ = &out;
    // Flushes the frames libFLAC still holds into `out` and triggers the metadata callback that
    // fills streamInfo_.
    const bool ok = FLAC__stream_encoder_finish(codec_->encoder);
    out_ = nullptr;
    // Set before the result is checked, so encode() is refused even after a failed finish.
    finished_ = true;
    if (!ok)
        throw RecordingError("The FLAC encoder failed to finish");
}

std::vector<std::uint8_t> FlacFileEncoder::fileHead(const TagContents& tags, std::uint64_t) const
{
    std::vector<std::uint8_t> head{'f', 'L', 'a', 'C'};
    putBlockHeader(head, kStreamInfo, false, streamInfo_.size());
    head.insert(head.end(), streamInfo_.begin(), streamInfo_.end());
    // The limit is passed along because putBlockHeader() keeps just 24 bits of the length.
    const std::vector<std::uint8_t> comment = renderXiphComment(tags, FLAC__VENDOR_STRING, false, kMaxBlockBytes);
    putBlockHeader(head, kVorbisComment, true, comment.size());
    head.insert(head.end(), comment.begin(), comment.end());
    return head;
}

}
