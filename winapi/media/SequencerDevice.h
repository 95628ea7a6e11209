#pragma once

// The sequencer: plays a MIDI file through the sound card's synthesizer.
// Time unit: milliseconds. A device face on the render core's LoadedSong.

#include "winapi/media/MciDevice.h"

#include <memory>

namespace velmora::engine {
class SoundCard;
}
namespace velmora::render {
class LoadedSong;
}

namespace velmora::media {

class SequencerDevice final : public MciDevice {
public:
    // Reads the file and loads it, which resets the synthesizer. Raises
    // EMCIDeviceError naming the file and the fault when the file cannot be
    // played, or when no SoundFont is there.
    SequencerDevice(engine::SoundCard& card, const QString& fileName);
    ~SequencerDevice() override;

    void play() override;
    void record() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void seekToStart() override;
    void seekToEnd() override;
    void save(const QString& fileName) override;
    int length() const override;
    int position() const override;
    TMPModes mode() const override;
    bool canPlay() const override { return true; }
    bool canRecord() const override { return false; }
    SongInfo song() const override { return info; }
    RenderHold holdRendering() override;

private:
    engine::SoundCard& card;
    std::unique_ptr<render::LoadedSong> loaded;
    SongInfo info;
};

}
