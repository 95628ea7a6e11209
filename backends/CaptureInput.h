#pragma once

// An audio input over a system capture device (QAudioSource), read on a
// worker thread of its own and delivered as 48000 Hz interleaved stereo
// float. The device is open only while a sink is attached.

#include <QString>
#include <QThread>

#include <mutex>

#include "engine/AudioFormat.h"
#include "engine/AudioInput.h"

namespace velmora::backends {

class CaptureInput final : public engine::AudioInput {
public:
    // UI thread. An empty `deviceText` picks the default capture device,
    // otherwise the first whose description contains it (case-insensitive).
    // Throws engine::EngineError when there is no such device.
    explicit CaptureInput(const QString& deviceText = {});
    ~CaptureInput() override;

    // Any thread but the capture thread. Opens the device for the first sink
    // and closes it on detach; returns once the change has taken effect.
    void attach(engine::FrameSink* sink) override;
    int sampleRate() const override { return engine::kSampleRate; }

    QString deviceDescription() const { return description_; }

private:
    class Worker;

    QString description_;
    QThread thread_;
    Worker* worker_;
};

}
