#pragma once

// Plays the sound card's speaker mix on the system's default output. The
// render thread pushes into a lock-free ring; a worker thread of our own
// feeds a QAudioSink from it, about 0.8 s behind the card, so a busy machine
// does not make the speakers drop out (a change of the Record Volume slider
// is heard that much later; the recording takes it at once). Without a
// sound server (a normal case) it stays silent and prints nothing.

#include <QThread>

#include <memory>

#include "base/DroppingFrameRing.h"
#include "engine/AudioFormat.h"
#include "engine/AudioInput.h"

namespace velmora::backends {

class SystemOutput final : public engine::FrameSink {
public:
    // UI thread. Plays frames at `sampleRate`, the card's rate.
    explicit SystemOutput(int sampleRate = engine::kSampleRate);
    ~SystemOutput() override;

    // Render thread; never blocks, drops what the device has not taken.
    void writeFrames(const float* interleavedStereo, std::size_t frames) override;

    // Any thread: whether a device is open and being fed.
    bool isOpen() const;

private:
    class Feeder;

    base::DroppingFrameRing ring_;
    std::unique_ptr<Feeder> feeder_;
    std::unique_ptr<QThread> thread_;
    bool open_ = false;
};

}
