#pragma once

// What a recording needs from a codec: the encoded stream, in pieces as the
// frames come, and the container's bytes around it once it is finished.
// The recording keeps the stream in its spool and writes the file as
// fileHead() + stream + fileTail(), so the container can be completed
// (lengths, tags, checksums) without touching the stream.

#include "codec/TagContents.h"
#include "codec/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::codec {

// Driven by one thread at a time (the recording's encoder thread; a save
// calls fileHead()/fileTail() with that thread idle).
class FileEncoder {
public:
    virtual ~FileEncoder() = default;

    // Appends the bytes for `frames` interleaved frames, already at the
    // format's rate and channel count (-1..1). Throws RecordingError.
    virtual void encode(const float* interleaved, std::size_t frames, std::vector<std::uint8_t>& out) = 0;

    // Ends the stream as it stands, for a save: appends its last bytes.
    // Throws RecordingError. MP3 and WAV go on after it (encode() starts a
    // new segment); FLAC, Opus and Vorbis end their stream for good, and
    // encode() afterwards throws RecordingError.
    virtual void finish(std::vector<std::uint8_t>& out) = 0;

    // The container's bytes before the finished stream (`streamBytes` bytes,
    // everything encode() and finish() appended) and after it. Throws
    // RecordingError when the container cannot hold the stream.
    virtual std::vector<std::uint8_t> fileHead(const TagContents& tags, std::uint64_t streamBytes) const = 0;
    virtual std::vector<std::uint8_t> fileTail(std::uint64_t /*streamBytes*/) const { return {}; }
};

// The encoder of `format`'s codec for a signal recorded at `sourceRate`.
// Throws RecordingError when that codec does not take exactly this format.
std::unique_ptr<FileEncoder> makeFileEncoder(const WaveFormat& format, int sourceRate);

}
