#pragma once

// The media player: a bar of buttons over one open device. It keeps the
// file name, the Tag, the notification request and outcome, and turns the
// completion of commands into notifications that it posts to itself and
// handles later on the UI thread (OnNotify).

#include "platform/media/MciDevice.h"
#include "platform/media/MciTypes.h"

#include <QEvent>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <set>

class QToolButton;

namespace velmora::engine {
class SoundCard;
}

namespace velmora::media {

// The event a completed command posts to its player.
class MciNotifyEvent : public QEvent {
public:
    static QEvent::Type type();
    MciNotifyEvent(TMPNotifyValues value, quint64 ticket, MciDevice::RenderHold hold = {});
    TMPNotifyValues value;
    // 0 for an outcome known when it was posted; else the asynchronous
    // command it ends, which may have been cut short in the meantime.
    quint64 ticket;
    // Keeps the device's card still until the event is handled and gone.
    MciDevice::RenderHold hold;
};
inline constexpr int MM_MCINOTIFY = QEvent::User + 0x3B9;

class TMediaPlayer : public QWidget {
public:
    // Opens its devices on `card`, which must outlive them.
    TMediaPlayer(QWidget* parent, engine::SoundCard& card);
    ~TMediaPlayer() override;

    // The card on which the next Open opens a device; an open device stays
    // on its card until it is closed.
    void UseSoundCard(engine::SoundCard& card) { soundCard = &card; }

    QString FileName;
    int Tag = 0;
    bool AutoRewind = true;
    QWidget* Display = nullptr;  // only video devices would use it

    void SetVisibleButtons(std::set<TMPBtnType> buttons);
    bool ButtonEnabled(TMPBtnType button) const;
    void ClickButton(TMPBtnType button);  // as a click on that button does

    // Commands. All but Open, Close and the status queries raise "No MCI
    // device open" without a device.
    void Open();  // closes the open device first; the device is chosen by FileName
    void Close();
    void Play();
    void StartRecording();
    void Stop();
    void Pause();
    void Resume();
    void Save();  // to FileName; nothing when it is empty
    void Next();      // seek to the end
    void Previous();  // seek to the start
    int Length() const;
    int Position() const;  // 0 without a device
    TMPModes Mode() const;  // mpNotReady without a device
    bool HasDevice() const { return device != nullptr; }

    // Asks that the next command (status queries aside) report its
    // completion by a notification too; that command uses the request up.
    void SetNotify(bool value) { notifyRequested = value; }
    bool Notify() const { return notifyRequested; }
    TMPNotifyValues NotifyValue = nvSuccessful;
    std::function<void()> OnNotify;  // runs guarded, on the UI thread

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Completion { Now, Later };
    // Sends one command: takes up the notification request, supersedes or
    // aborts a pending asynchronous command as the device would, runs it
    // and posts its outcome.
    void send(bool notifyByDefault, Completion completion, bool cutsShortPending,
              const std::function<void()>& command);
    void requireDevice() const;
    void post(TMPNotifyValues value, MciDevice::RenderHold hold = {});
    void finishPending(TMPNotifyValues value);
    void deviceFinished(bool ended, quint64 ticket);
    void updateButtons();
    void layoutButtons();

    engine::SoundCard* soundCard;
    std::unique_ptr<MciDevice> device;
    bool notifyRequested = false;
    quint64 pendingTicket = 0;  // the asynchronous command awaiting its end
    quint64 lastTicket = 0;
    std::array<QToolButton*, kButtonCount> buttons{};
    std::set<TMPBtnType> visibleButtons;
};

}
