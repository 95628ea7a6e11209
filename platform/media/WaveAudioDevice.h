#pragma once

// The wave-audio device: records the sound card's audio input in the format
// of a template wave file and saves it. Time unit: milliseconds.

#include "platform/media/MciDevice.h"

#include <atomic>
#include <memory>

namespace velmora::codec {
class Recording;
}
namespace velmora::engine {
class AudioInput;
class SoundCard;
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
    TMPModes mode() const override { return currentMode.load(); }
    bool canPlay() const override { return false; }
    bool canRecord() const override { return true; }
    void startSong(const SongInfo& song) override;
    RenderHold holdRendering() override;

private:
    class InputSink;
    void takeInput(bool on);

    engine::SoundCard& card;
    engine::AudioInput& input;
    std::atomic<TMPModes> currentMode{mpStopped};
    std::unique_ptr<InputSink> sink;
    // Last, so it goes first: its encoder thread, which sets the mode and
    // reports faults, is joined before the members it touches go.
    std::unique_ptr<codec::Recording> recording;
};

}
