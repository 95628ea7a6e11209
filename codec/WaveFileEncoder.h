#pragma once

#include "codec/FileEncoder.h"
#include "codec/PcmEncoder.h"

namespace velmora::codec {

// A WAV file: the RIFF header with the exact data size, the tag chunks
// (WaveTags), then the PCM samples. Samples need no finishing, so recording
// on after a save simply goes on.
class WaveFileEncoder final : public FileEncoder {
public:
    // Throws RecordingError for anything but 8, 16 or 24 bits, 1 or 2 channels.
    explicit WaveFileEncoder(const WaveFormat& format);

    void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) override;
    void finish(std::vector<std::uint8_t>&) override { }
    // Throws RecordingError when the data passes the 4 GiB a RIFF file can
    // count.
    std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const override;
    // The pad byte after data of odd size.
    std::vector<std::uint8_t> fileTail(std::uint64_t streamBytes) const override;

private:
    const WaveFormat format_;
    PcmEncoder pcm_;
};

}
