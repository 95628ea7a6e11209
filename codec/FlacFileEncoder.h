#pragma once

#include "codec/FileEncoder.h"

#include <array>
#include <memory>

namespace velmora::codec {

// A native FLAC file by libFLAC: "fLaC", the STREAMINFO block with the exact
// sample count, MD5 and frame sizes libFLAC reports at the end, a
// VORBIS_COMMENT block with the tags, then the frames. libFLAC's own
// metadata at the start is left out of the stream; the head is made at
// save time instead, so no seeking back is needed. The stream ends at the
// first finish(): recording on after a save is refused.
class FlacFileEncoder final : public FileEncoder {
public:
    // Throws RecordingError unless libFLAC takes `format` (16 or 24 bits).
    explicit FlacFileEncoder(const WaveFormat& format);
    ~FlacFileEncoder() override;

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) override;
    void finish(std::vector<std::uint8_t>& out) override;
    std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const override;

private:
    struct Codec;      // owns libFLAC's encoder
    struct Callbacks;  // libFLAC's, into the members below
    friend struct Callbacks;

    const WaveFormat format_;
    std::unique_ptr<Codec> codec_;
    std::vector<std::int32_t> samples_;
    std::vector<std::uint8_t>* out_ = nullptr;  // where write() appends, during a call
    bool framesStarted_ = false;
    bool finished_ = false;
    // The STREAMINFO block's body (34 bytes) libFLAC reported at the end.
    std::array<std::uint8_t, 34> streamInfo_{};
};

}
