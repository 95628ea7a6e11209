#pragma once

// The interface between audio producers (the sound card's mix, a capture
// device) and their consumers (the recorder, the system output).

#include <cstddef>

namespace velmora::engine {

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // Called on the producer's thread with interleaved stereo frames at the
    // producer's rate. A recorder may block here briefly (the producer then waits
    // and drops nothing); a system output must never block.
    virtual void writeFrames(const float* interleavedStereo, std::size_t frames) = 0;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Any thread but the producer's. Takes effect at the producer's next block
    // boundary and returns once it has: afterwards the old sink is never called
    // again and the new one (nullptr detaches) gets every frame from the next
    // block on. The sink must outlive its attachment.
    virtual void attach(FrameSink* sink) = 0;

    // The rate of the frames the sink gets.
    virtual int sampleRate() const = 0;
};

}
