#include "winapi/media/MciDevice.h"

namespace velmora::media {

void MciDevice::setFinishedHandler(std::function<void(bool ended, RenderHold hold)> handler)
{
    std::lock_guard lock(handlerMutex);
    finishedHandler = std::move(handler);
}

void MciDevice::setFaultHandler(std::function<void(const QString& message)> handler)
{
    std::lock_guard lock(handlerMutex);
    faultHandler = std::move(handler);
}

void MciDevice::fault(const QString& message)
{
    std::lock_guard lock(handlerMutex);
    if (faultHandler)
        faultHandler(message);
}

void MciDevice::finished(bool ended, RenderHold hold)
{
    std::lock_guard lock(handlerMutex);
    if (finishedHandler)
        finishedHandler(ended, std::move(hold));
}

}
