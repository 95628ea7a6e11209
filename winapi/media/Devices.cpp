/*
 * Chooses a device class from the file name alone, never from the contents; the chosen constructor
 * does the opening, and what it throws reaches the caller.
 */
#include "winapi/media/Devices.h"

#include "winapi/media/MciDevice.h"
#include "winapi/media/SequencerDevice.h"
#include "winapi/media/WaveAudioDevice.h"

#include <QFileInfo>

namespace velmora::media {

std::unique_ptr<MciDevice> OpenDevice(engine::SoundCard& card, const QString& fileName)
{
    // Only the part after the last dot counts, in any case: "a.b.MID" gives "mid".
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QStringLiteral("mid") || extension == QStringLiteral("midi"))
        return std::make_unique<SequencerDevice>(card, fileName);
    if (extension == QStringLiteral("wav"))
        return std::make_unique<WaveAudioDevice>(card, fileName);
    throw EMCIDeviceError(QStringLiteral("Cannot open %1: no device plays or records \"%2\" files.")
                              .arg(fileName, extension.isEmpty() ? QStringLiteral("extensionless") : extension));
}

}
