#pragma once

// Records through the wave-audio device, as the window does: what the card
// plays at the chosen level, encoded as it comes.

#include "convert/TargetRecorder.h"
#include "platform/media/WaveAudioDevice.h"

namespace velmora::convert {

class DeviceRecorder final : public TargetRecorder {
public:
    // Throws EMCIDeviceError when the template cannot be opened.
    DeviceRecorder(engine::SoundCard& card, const std::filesystem::path& templateFile);

    void record() override { device.record(); }
    void pause() override { device.pause(); }
    void resume() override { device.resume(); }
    TargetReport finish(const std::filesystem::path& target) override;

private:
    media::WaveAudioDevice device;
};

}
