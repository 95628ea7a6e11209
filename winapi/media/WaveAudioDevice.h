#pragma once

// The wave-audio device: records the sound card's audio input in the format
// of a template wave file, in the codec of the file it is recorded for, and
// saves it. Time unit: milliseconds. A device face on the render core's
// CardRecorder.

#include "render/Formats.h"
#include "winapi/media/MciDevice.h"

#include <memory>

namespace velmora::engine {
class SoundCard;
}
namespace velmora::render {
class CardRecorder;
}

namespace velmora::media {

class WaveAudioDevice final : public MciDevice {
public:
    // Takes the recording format from the template; raises EMCIDeviceError
    // naming the file and the fault when it cannot.
    WaveAudioDevice(engine::SoundCard& card, const QString& templateFile);
    ~WaveAudioDevice() override;

    void play() override;
    void record() override;
    // The template's rate, channels and bit rate in the codec of
    // `fileName`'s extension (MP3, FLAC, WAV, Opus or Vorbis), while nothing
    // is recorded; raises EMCIDeviceError naming the file for an extension
    // no codec takes.
    void recordFor(const QString& fileName) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void seekToStart() override;
    void seekToEnd() override;
    // Writes all that was recorded; a failure keeps the recording. A name
    // whose extension names another codec than the recording's is refused;
    // any other name gets the recording's codec.
    void save(const QString& fileName) override;
    int length() const override;
    int position() const override;
    TMPModes mode() const override;
    bool canPlay() const override { return false; }
    bool canRecord() const override { return true; }
    void startSong(const SongInfo& song) override;
    RenderHold holdRendering() override;

private:
    void makeRecorder(const codec::WaveFormat& format);

    engine::SoundCard& card;
    codec::WaveFormat templateFormat;
    std::unique_ptr<render::CardRecorder> recorder;
};

}
