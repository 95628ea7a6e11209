/*
 * Passes a device's news to the player: ends through an atomic pointer, faults under a mutex.
 */
#include "winapi/media/MciDevice.h"

namespace velmora::media {

void MciDevice::setFaultHandler(std::function<void(const QString& message)> handler)
{
    std::lock_guard lock(faultMutex);
    faultHandler = std::move(handler);
}

void MciDevice::fault(const QString& message)
{
    // The handler runs with the lock held, so it must not call setFaultHandler itself.
    std::lock_guard lock(faultMutex);
    if (faultHandler)
        faultHandler(message);
}

void MciDevice::finished(bool ended, RenderHold hold)
{
    if (FinishListener* listener = finishListener.load(std::memory_order_acquire))
        listener->deviceFinished(ended, std::move(hold));
}

}
