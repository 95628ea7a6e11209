#pragma once

// The media player: a bar of buttons over one open device. It keeps the
// file name, the Tag, the notification request and outcome, and turns the
// completion of commands into notifications that it posts to itself and
// handles later on the UI thread (OnNotify).

#include "winapi/media/FinishMailbox.h"
#include "winapi/media/MciDevice.h"
#include "winapi/media/MciTypes.h"

#include <QEvent>
#include <QWidget>

#include <array>
#include <atomic>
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

// The event a device that stopped by itself on a fault posts to its player.
class MciFaultEvent : public QEvent {
public:
    static QEvent::Type type();
    MciFaultEvent(QString message, quint64 device);
    QString message;
    quint64 device;  // which of the player's devices, counted by Open
};
inline constexpr int MM_MCINOTIFY = QEvent::User + 0x3B9;

class TMediaPlayer : public QWidget, private MciDevice::FinishListener {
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
    void SetButtonHint(TMPBtnType button, const QString& hint);  // its tooltip
    void ClickButton(TMPBtnType button);                         // as a click on that button does

    // Commands. All but Open, Close and the status queries raise "No MCI
    // device open" without a device.
    void Open();  // closes the open device first; the device is chosen by FileName
    void Close();
    void Play();
    void StartRecording();
    void Stop();
    void Pause();
    void Resume();
    void Save();      // to FileName; nothing when it is empty
    void Next();      // seek to the end
    void Previous();  // seek to the start
    int Length() const;
    int Position() const;   // 0 without a device
    TMPModes Mode() const;  // mpNotReady without a device
    bool HasDevice() const { return device != nullptr; }
    // The open device's song (empty without one), and telling a recording
    // device that a song starts with what it records next.
    SongInfo Song() const;
    void StartSong(const SongInfo& song);

    // Asks that the next command (status queries aside) report its
    // completion by a notification too; that command uses the request up.
    void SetNotify(bool value) { notifyRequested = value; }
    bool Notify() const { return notifyRequested; }
    TMPNotifyValues NotifyValue = nvSuccessful;
    std::function<void()> OnNotify;  // runs guarded, on the UI thread

    // A device that stops by itself on a fault (a recording whose disk is
    // full) is news at once, whatever commands came meanwhile: OnNotify runs
    // with NotifyValue nvFailure and ErrorMessage set, then the fault is
    // reported as an EMCIDeviceError with that text through the
    // application's exception handler, once. The fault of a device closed
    // since is only reported.
    QString ErrorMessage;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Completion { Now, Later };
    // Sends one command: takes up the notification request, supersedes or
    // aborts a pending asynchronous command as the device would, runs it
    // and posts its outcome.
    void send(bool notifyByDefault, Completion completion, bool cutsShortPending, const std::function<void()>& command);
    void requireDevice() const;
    void post(TMPNotifyValues value, MciDevice::RenderHold hold = {});
    void finishPending(TMPNotifyValues value);
    void deviceFault(const MciFaultEvent& fault);
    // Render thread: the open device's end, for the command armed last.
    void deviceFinished(bool ended, MciDevice::RenderHold hold) noexcept override;
    void updateButtons();
    void layoutButtons();

    engine::SoundCard* soundCard;
    std::unique_ptr<MciDevice> device;
    bool notifyRequested = false;
    quint64 pendingTicket = 0;  // the asynchronous command awaiting its end
    quint64 lastTicket = 0;
    // The command the device's next end belongs to: set before the command
    // runs, read on the render thread when the end comes.
    std::atomic<quint64> armedTicket{0};
    // Brings the device's ends from the render thread to this one.
    FinishMailbox* finishes;
    quint64 openedDevices = 0;  // the open device is the one with this number
    QString openedFileName;     // what FileName was at Open
    std::array<QToolButton*, kButtonCount> buttons{};
    std::set<TMPBtnType> visibleButtons;
};

}
