/*
 * Maps file extensions to the functions that open their devices, and passes a device's
 * end-of-command news to its handler.
 */
#include "platform/media/MciDevice.h"

#include <QFileInfo>
#include <QHash>

namespace velmora::media {

namespace {
// The local static is built on first use, so registering an opener works even during static
// initialisation.
QHash<QString, DeviceOpener>& openers()
{
    static QHash<QString, DeviceOpener> table;
    return table;
}
}

void MciDevice::setFinishedHandler(std::function<void(bool ended)> handler)
{
    std::lock_guard lock(handlerMutex);
    finishedHandler = std::move(handler);
}

void MciDevice::finished(bool ended)
{
    std::lock_guard lock(handlerMutex);
    if (finishedHandler)
        finishedHandler(ended);
}

void SetDeviceOpener(const QString& extension, DeviceOpener opener)
{
    // Lower-casing here and in OpenDevice makes "WAV" and "wav" one key; a second opener for an
    // extension replaces the first.
    openers().insert(extension.toLower(), std::move(opener));
}

std::unique_ptr<MciDevice> OpenDevice(const QString& fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    const auto opener = openers().constFind(extension);
    if (opener == openers().constEnd()) {
        throw EMCIDeviceError(QStringLiteral("Cannot open %1: no device plays or records \"%2\" files.")
                                  .arg(fileName, extension.isEmpty() ? QStringLiteral("extensionless") : extension));
    }
    return (*opener)(fileName);
}

}
