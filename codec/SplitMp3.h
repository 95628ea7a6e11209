#pragma once

// An MP3 stream encoded in two overlapping halves on two threads at once
// and spliced into the stream one encoder would make (see Mp3Splice), and
// the file it makes: ID3v2.4 tag, Info frame, stream, as a Recording saves.

#include "codec/InfoFrame.h"
#include "codec/TagContents.h"
#include "codec/WaveFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::codec {

// Reads frames [first, first + count) of the signal into `out` (the
// format's channels, interleaved). Called from two threads at once.
using FrameReader = std::function<void(std::uint64_t first, std::size_t count, float* out)>;

struct SplitMp3 {
    WaveFormat format;
    std::vector<std::uint8_t> stream;
    Mp3StreamSummary summary;

    // Writes the file atomically (see writeFileAtomically); throws SaveError.
    void save(const std::filesystem::path& target, const TagContents& tags) const;
    // The same bytes to `fd` at its position, for a reader that only looks.
    void writeTo(int fd, const std::filesystem::path& target, const TagContents& tags) const;
};

// Whether `frames` frames are long enough to be worth splitting.
bool worthEncodingMp3InTwo(const WaveFormat& format, std::uint64_t frames);

// `frames` frames at the format's rate, read by `read`, encoded as above.
// Nothing when the signal is too short to be worth it or no frame near its
// middle can be a seam; the caller then encodes it in one piece. Throws
// RecordingError when the encoder fails.
std::optional<SplitMp3> encodeMp3InTwo(const WaveFormat& format, int sourceRate, std::uint64_t frames,
                                       const FrameReader& read);

}
