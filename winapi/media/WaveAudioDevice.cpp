#include "winapi/media/WaveAudioDevice.h"

#include "render/Card.h"
#include "render/CardRecorder.h"
#include "render/Formats.h"

#include <filesystem>

namespace velmora::media {

namespace {

std::filesystem::path toPath(const QString& fileName)
{
    return std::filesystem::path(fileName.toStdString());
}

}

WaveAudioDevice::WaveAudioDevice(engine::SoundCard& card, const QString& templateFile) : card(card)
{
    try {
        templateFormat = codec::readTemplateFormat(toPath(templateFile));
        makeRecorder(templateFormat);
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
}

void WaveAudioDevice::makeRecorder(const codec::WaveFormat& format)
{
    recorder.reset();
    recorder = std::make_unique<render::CardRecorder>(card, format);
    // Encoder thread: the recording stopped taking sound (its spool's disk is
    // full) and keeps what it had; the player hears of it with the reason.
    recorder->setOnFailure([this](const std::string& message) { fault(QString::fromStdString(message)); });
}

void WaveAudioDevice::recordFor(const QString& fileName)
{
    if (recorder->state() != render::CardRecorder::State::Stopped || recorder->frames() > 0)
        return;
    try {
        const codec::WaveFormat format = codec::targetFormat(toPath(fileName), templateFormat);
        if (format != recorder->format())
            makeRecorder(format);
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
}

// The recorder goes first: its encoder thread, which reports faults through
// this device, is joined before the device's members go.
WaveAudioDevice::~WaveAudioDevice()
{
    recorder.reset();
}

void WaveAudioDevice::play()
{
    throw EMCIDeviceError(QStringLiteral("The wave-audio device records only; it cannot play."));
}

void WaveAudioDevice::record()
{
    try {
        recorder->record();  // Stopped/Paused -> Recording
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
}

void WaveAudioDevice::stop()
{
    recorder->stop();
}

void WaveAudioDevice::pause()
{
    recorder->pause();  // Recording -> Paused
}

void WaveAudioDevice::resume()
{
    recorder->resume();  // Paused -> Recording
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
    const auto named = codec::encodingForExtension(toPath(fileName));
    if (named && *named != recorder->format().encoding)
        throw EMCIDeviceError(QStringLiteral("Cannot save %1: the recording is %2, not what %3 names")
                                  .arg(fileName, QString::fromStdString(codec::describe(recorder->format())),
                                       QString::fromStdString(toPath(fileName).extension().string())));
    try {
        recorder->save(toPath(fileName));
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
}

void WaveAudioDevice::startSong(const SongInfo& song)
{
    recorder->startSong(song.title.toStdString(), song.copyright.toStdString());
}

MciDevice::RenderHold WaveAudioDevice::holdRendering()
{
    return card.holdRendering();
}

int WaveAudioDevice::length() const
{
    return static_cast<int>(recorder->durationMs());
}

int WaveAudioDevice::position() const
{
    return static_cast<int>(recorder->durationMs());
}

TMPModes WaveAudioDevice::mode() const
{
    switch (recorder->state()) {
    case render::CardRecorder::State::Recording:
        return mpRecording;
    case render::CardRecorder::State::Paused:
        return mpPaused;
    case render::CardRecorder::State::Stopped:
        break;
    }
    return mpStopped;
}

}
