#pragma once

// Frames of floats (interleaved, a fixed channel count) appended to an
// anonymous spool file in the temporary folder and read back from anywhere
// in it: a whole target's sound, kept while it waits for its gain.

#include "codec/SpoolFile.h"

#include <cstddef>
#include <cstdint>

namespace velmora::render {

class FrameSpool {
public:
    // Throws codec::RecordingError when no spool can be made.
    explicit FrameSpool(int channels);

    // Throws codec::RecordingError with the system's reason.
    void append(const float* frames, std::size_t count);
    // Frames [first, first + count) into `out`; throws std::runtime_error
    // when they cannot be read back. Any thread that has synchronised with
    // the appender.
    void read(std::uint64_t first, std::size_t count, float* out) const;

    std::uint64_t frames() const { return file_.size() / (static_cast<std::uint64_t>(channels_) * sizeof(float)); }
    int channels() const { return channels_; }

private:
    int channels_;
    codec::SpoolFile file_;
};

}
