#pragma once

// The wave-audio device: records the sound card's audio input in the format
// of a template wave file and saves it. Time unit: milliseconds. A device
// face on the render core's CardRecorder.

#include "platform/media/MciDevice.h"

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
    void stop() override;
    void pause() override;
    void resume() override;
    void seekToStart() override;
    void seekToEnd() override;
    // Writes all that was recorded; a failure keeps the recording.
    void save(const QString& fileName) override;
    int length() const override;
    int position() const override;
    TMPModes mode() const override;
    bool canPlay() const override { return false; }
    bool canRecord() const override { return true; }
    void startSong(const SongInfo& song) override;
    RenderHold holdRendering() override;

private:
    engine::SoundCard& card;
    std::unique_ptr<render::CardRecorder> recorder;
};

}
