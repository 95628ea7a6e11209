#pragma once

#include <QString>

#include <memory>

namespace velmora::engine {
class SoundCard;
}

namespace velmora::media {

class MciDevice;

// Opens the device of `card` that serves a file, chosen by the file's
// extension as the system does: ".mid"/".midi" the sequencer, ".wav" the
// wave-audio device. Raises EMCIDeviceError with the device's text when it
// cannot. The card must outlive the device.
std::unique_ptr<MciDevice> OpenDevice(engine::SoundCard& card, const QString& fileName);

}
