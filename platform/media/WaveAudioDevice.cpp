#include "platform/media/WaveAudioDevice.h"

#include "platform/codec/CodecError.h"
#include "platform/codec/Recording.h"
#include "platform/codec/WaveFormat.h"
#include "platform/engine/AudioFormat.h"
#include "platform/engine/AudioInput.h"
#include "platform/engine/SoundCard.h"

#include <filesystem>

namespace velmora::media {

namespace {

std::filesystem::path toPath(const QString& fileName)
{
    return std::filesystem::path(fileName.toStdString());
}

}

// Hands what the input produces to the recording, on the input's thread.
class WaveAudioDevice::InputSink final : public engine::FrameSink {
public:
    explicit InputSink(codec::Recording& recording) : recording(recording) {}
    void writeFrames(const float* interleavedStereo, std::size_t frames) override
    {
        recording.write(interleavedStereo, frames);
    }

private:
    codec::Recording& recording;
};

WaveAudioDevice::WaveAudioDevice(engine::SoundCard& card, const QString& templateFile)
    : card(card), input(card.recordInput())
{
    try {
        recording = std::make_unique<codec::Recording>(codec::readTemplateFormat(toPath(templateFile)),
                                                       input.sampleRate());
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
    sink = std::make_unique<InputSink>(*recording);
    // Encoder thread: the recording stopped taking sound (its spool's disk is
    // full) and keeps what it had. It drops what comes from now on; the
    // player hears of it with the reason.
    recording->setOnFailure([this](const std::string& message) {
        currentMode = mpStopped;
        fault(QString::fromStdString(message));
    });
}

WaveAudioDevice::~WaveAudioDevice()
{
    // The input stops writing first; then the encoder thread is joined while
    // everything it may still call back into is alive. Unsaved sound is
    // dropped with the recording.
    input.attach(nullptr);
    recording.reset();
}

void WaveAudioDevice::takeInput(bool on)
{
    input.attach(on ? sink.get() : nullptr);
}

void WaveAudioDevice::play()
{
    throw EMCIDeviceError(QStringLiteral("The wave-audio device records only; it cannot play."));
}

void WaveAudioDevice::record()
{
    if (recording->failed())
        throw EMCIDeviceError(QString::fromStdString(recording->failureMessage()));
    takeInput(true);
    currentMode = mpRecording;  // Stopped/Paused -> Recording
}

void WaveAudioDevice::stop()
{
    takeInput(false);
    currentMode = mpStopped;
}

void WaveAudioDevice::pause()
{
    if (currentMode != mpRecording)
        return;
    takeInput(false);
    currentMode = mpPaused;  // Recording -> Paused
}

void WaveAudioDevice::resume()
{
    if (currentMode != mpPaused)
        return;
    takeInput(true);
    currentMode = mpRecording;  // Paused -> Recording
}

// A recording has no place to seek to: seeking ends the recording, as any
// seek ends a device's playing or recording.
void WaveAudioDevice::seekToStart()
{
    stop();
}

void WaveAudioDevice::seekToEnd()
{
    stop();
}

void WaveAudioDevice::save(const QString& fileName)
{
    // The recording is saved with its producer held off; a save during a
    // recording therefore leaves out the moment that it takes.
    const bool wasRecording = currentMode == mpRecording;
    if (wasRecording)
        takeInput(false);
    try {
        recording->save(toPath(fileName));
    } catch (const std::exception& error) {
        if (wasRecording)
            takeInput(true);
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
    if (wasRecording)
        takeInput(true);
}

void WaveAudioDevice::startSong(const SongInfo& song)
{
    recording->startSong(song.title.toStdString(), song.copyright.toStdString());
}

MciDevice::RenderHold WaveAudioDevice::holdRendering()
{
    return card.holdRendering();
}

int WaveAudioDevice::length() const
{
    return static_cast<int>(recording->durationMs());
}

int WaveAudioDevice::position() const
{
    return static_cast<int>(recording->durationMs());
}

}
