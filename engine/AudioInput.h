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

    // A card that renders channel stems calls this for each block it renders
    // while the sink is attached, before that block's writeFrames(), with
    // MIDI channel c's interleaved stereo frames in stems[c] (16 of them).
    // Together they are exactly the frames the sink gets through
    // writeFrames() from its attach to its detach, sample for sample,
    // though writeFrames() may get them later. Others ignore it.
    virtual void writeStems(const float* const* /*stems*/, std::size_t /*frames*/) { }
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
