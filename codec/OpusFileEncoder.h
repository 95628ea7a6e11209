#pragma once

#include "codec/FileEncoder.h"
#include "codec/OggStream.h"

#include <memory>

struct OpusEncoder;

namespace velmora::codec {

// An Ogg Opus file by libopus: the OpusHead page with the encoder's
// look-ahead as pre-skip, the OpusTags page with the tags, then 20 ms
// packets. The last page's granule position is the pre-skip plus the
// recorded samples, so decoders drop the look-ahead at the start and the
// padding at the end and return exactly what was recorded. Opus runs at
// 48 kHz: the format must be at that rate. The stream ends at the first
// finish(): recording on after a save is refused.
class OpusFileEncoder final : public FileEncoder {
public:
    static constexpr int kRate = 48000;

    // Throws RecordingError unless libopus takes `format`.
    explicit OpusFileEncoder(const WaveFormat& format);
    ~OpusFileEncoder() override;

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) override;
    void finish(std::vector<std::uint8_t>& out) override;
    std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const override;

    int preSkip() const { return preSkip_; }

private:
    struct Deleter {
        void operator()(OpusEncoder* encoder) const;
    };
    void encodePacket(bool last, std::int64_t lastGranule, std::vector<std::uint8_t>& out);
    // The two header pages: OpusHead, then OpusTags with `tags`.
    std::vector<std::uint8_t> headerPages(const TagContents& tags, OggStream& stream) const;

    const WaveFormat format_;
    std::unique_ptr<OpusEncoder, Deleter> encoder_;
    int preSkip_ = 0;
    OggStream stream_;
    std::vector<float> frame_;    // one packet's worth, filling
    std::size_t frameFill_ = 0;   // frames in frame_
    std::int64_t samplesIn_ = 0;  // frames recorded
    std::int64_t packets_ = 0;
    std::vector<std::uint8_t> packet_;
    bool finished_ = false;
};

}
