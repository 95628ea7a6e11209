#pragma once

#include "codec/FileEncoder.h"
#include "codec/OggStream.h"

#include <memory>
#include <string>

namespace velmora::codec {

// An Ogg Vorbis file by libvorbis: the identification page, the comment
// page with the tags, the setup pages, then the audio pages. libvorbis
// gives the last packet the recorded sample count as its granule position,
// so decoders return exactly what was recorded. Encoded as variable bit
// rate aimed at the format's bit rate (where libvorbis has no table for
// that rate, at the quality that comes to about it). The stream ends at the first
// finish(): recording on after a save is refused.
class VorbisFileEncoder final : public FileEncoder {
public:
    // Throws RecordingError unless libvorbis takes `format`.
    explicit VorbisFileEncoder(const WaveFormat& format);
    ~VorbisFileEncoder() override;

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) override;
    void finish(std::vector<std::uint8_t>& out) override;
    std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const override;

private:
    struct Codec;  // libvorbis's state
    // The header pages: identification, then the comment with `tags`, then setup.
    std::vector<std::uint8_t> headerPages(const TagContents& tags, OggStream& stream) const;
    // Everything libvorbis has ready, as packets onto pages.
    void drain(std::vector<std::uint8_t>& out);

    const WaveFormat format_;
    std::unique_ptr<Codec> codec_;
    std::vector<std::uint8_t> identification_;
    std::vector<std::uint8_t> setup_;
    std::string vendor_;
    OggStream stream_;
    std::int64_t audioPackets_ = 0;
    bool finished_ = false;
};

}
