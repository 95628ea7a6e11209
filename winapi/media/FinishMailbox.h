#pragma once

// Carries a device's end from the render thread to the UI thread without
// a lock or an allocation on the render thread: a few slots filled in
// order and one write to an eventfd, which a socket notifier on the UI
// thread reads. The UI thread then hands each end on as the player's
// other news, with the card still held.

#include "winapi/media/MciDevice.h"

#include <QObject>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace velmora::media {

class FinishMailbox final : public QObject {
public:
    struct Finish {
        bool ended = false;
        quint64 ticket = 0;
        MciDevice::RenderHold hold;
    };
    using Deliver = std::function<void(Finish finish)>;

    // `deliver` runs on the UI thread (the thread that makes the mailbox).
    explicit FinishMailbox(Deliver deliver, QObject* parent = nullptr);
    ~FinishMailbox() override;

    // One producer thread at a time (the render thread). Takes no lock and
    // allocates nothing. With every slot still unread (a UI thread that
    // has stopped reading), the end is dropped and its hold let go here.
    void put(bool ended, quint64 ticket, MciDevice::RenderHold hold) noexcept;

private:
    void drain();

    static constexpr std::uint32_t kSlots = 8;
    std::array<Finish, kSlots> slots_;
    std::atomic<std::uint32_t> written_{0};  // slots filled, ever
    std::atomic<std::uint32_t> read_{0};     // slots taken, ever
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    Deliver deliver_;
};

}
