/*
 * A single-producer, single-consumer ring whose two counters only grow; the eventfd merely wakes
 * the UI thread, and the counters say what is there to take.
 */
#include "winapi/media/FinishMailbox.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmora::media {

FinishMailbox::FinishMailbox(Deliver deliver, QObject* parent)
    : QObject(parent)
    , eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , deliver_(std::move(deliver))
{
    if (eventFd_ < 0)
        throw std::runtime_error(std::string("Cannot make the player's event descriptor: ") + std::strerror(errno));
    notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

FinishMailbox::~FinishMailbox()
{
    // The notifier goes first, so it never watches a closed descriptor.
    delete notifier_;
    ::close(eventFd_);
}

void FinishMailbox::put(bool ended, quint64 ticket, MciDevice::RenderHold hold) noexcept
{
    const std::uint32_t written = written_.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap. With 9 written and 1 read the
    // difference is 8, so the ring is full.
    if (written - read_.load(std::memory_order_acquire) == kSlots)
        return;
    // The slot was emptied when it was taken: moving into it lets go of nothing.
    Finish& slot = slots_[written % kSlots];
    slot.ended = ended;
    slot.ticket = ticket;
    slot.hold = std::move(hold);
    written_.store(written + 1, std::memory_order_release);
    const std::uint64_t one = 1;
    while (::write(eventFd_, &one, sizeof one) < 0 && errno == EINTR) { }
}

// UI thread.
void FinishMailbox::drain()
{
    // Reading resets the eventfd before the slots are emptied, so an end put during the loop wakes
    // the thread again.
    std::uint64_t count = 0;
    while (::read(eventFd_, &count, sizeof count) < 0 && errno == EINTR) { }
    std::uint32_t read = read_.load(std::memory_order_relaxed);
    while (read != written_.load(std::memory_order_acquire)) {
        Finish finish = std::move(slots_[read % kSlots]);
        // Released only after the move, since the producer may refill the slot from here on.
        read_.store(++read, std::memory_order_release);
        deliver_(std::move(finish));
    }
}

}
