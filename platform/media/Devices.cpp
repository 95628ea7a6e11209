/*
 * Maps file extensions to functions that build the matching device on the given card.
 */
#include "platform/media/Devices.h"

#include "platform/media/MciDevice.h"
#include "platform/media/SequencerDevice.h"
#include "platform/media/WaveAudioDevice.h"

namespace velmora::media {

void InstallDevices(engine::SoundCard& card)
{
    // The openers keep a reference to the card after this function returns, so it must still exist
    // whenever one runs.
    const auto sequencer = [&card](const QString& fileName) -> std::unique_ptr<MciDevice> {
        return std::make_unique<SequencerDevice>(card, fileName);
    };
    SetDeviceOpener(QStringLiteral("mid"), sequencer);
    SetDeviceOpener(QStringLiteral("midi"), sequencer);
    SetDeviceOpener(QStringLiteral("wav"), [&card](const QString& fileName) -> std::unique_ptr<MciDevice> {
        return std::make_unique<WaveAudioDevice>(card, fileName);
    });
}

}
