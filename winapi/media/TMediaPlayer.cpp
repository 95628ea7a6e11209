#include "winapi/media/TMediaPlayer.h"

#include "winapi/media/ButtonGlyphs.h"
#include "winapi/media/Devices.h"
#include "winapi/vcl/Application.h"

#include <QCoreApplication>
#include <QToolButton>

namespace velmora::media {

QEvent::Type MciNotifyEvent::type()
{
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType(MM_MCINOTIFY));
    return registered;
}

MciNotifyEvent::MciNotifyEvent(TMPNotifyValues value, quint64 ticket, MciDevice::RenderHold hold)
    : QEvent(type())
    , value(value)
    , ticket(ticket)
    , hold(std::move(hold))
{ }

QEvent::Type MciFaultEvent::type()
{
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

MciFaultEvent::MciFaultEvent(QString message, quint64 device)
    : QEvent(type())
    , message(std::move(message))
    , device(device)
{ }

TMediaPlayer::TMediaPlayer(QWidget* parent, engine::SoundCard& card)
    : QWidget(parent)
    , soundCard(&card)
    , finishes(new FinishMailbox(
          [this](FinishMailbox::Finish finish) {
              // Handled as it arrives, as a posted end was: after the news
              // posted before it, before the next block of a run in real time.
              QCoreApplication::sendPostedEvents(this, MciNotifyEvent::type());
              MciNotifyEvent end(finish.ended ? nvSuccessful : nvFailure, finish.ticket, std::move(finish.hold));
              QCoreApplication::sendEvent(this, &end);
          },
          this))
{
    for (int i = 0; i < kButtonCount; ++i) {
        const auto type = static_cast<TMPBtnType>(i);
        auto* button = new QToolButton(this);
        button->setIcon(buttonGlyph(type));
        button->setIconSize(QSize(16, 16));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, type] { ClickButton(type); });
        buttons[i] = button;
    }
    SetVisibleButtons({btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject});
}

TMediaPlayer::~TMediaPlayer()
{
    // The device goes first, so it can call back no more.
    device.reset();
}

void TMediaPlayer::SetVisibleButtons(std::set<TMPBtnType> visible)
{
    visibleButtons = std::move(visible);
    for (int i = 0; i < kButtonCount; ++i)
        buttons[i]->setVisible(visibleButtons.count(static_cast<TMPBtnType>(i)) > 0);
    layoutButtons();
    updateButtons();
}

bool TMediaPlayer::ButtonEnabled(TMPBtnType button) const
{
    return buttons[button]->isEnabled();
}

void TMediaPlayer::ClickButton(TMPBtnType button)
{
    vcl::Guarded(this, [&] {
        switch (button) {
        case btPlay:
            Play();
            break;
        case btPause:
            if (Mode() == mpPaused)
                Resume();
            else
                Pause();
            break;
        case btStop:
            Stop();
            break;
        case btNext:
            Next();
            break;
        case btPrev:
            Previous();
            break;
        case btRecord:
            StartRecording();
            break;
        case btStep:
        case btBack:
        case btEject:
            // None of our devices steps by frames or ejects a medium; the
            // buttons stay disabled.
            break;
        }
    });
}

void TMediaPlayer::deviceFinished(bool ended, MciDevice::RenderHold hold) noexcept
{
    finishes->put(ended, armedTicket.load(), std::move(hold));
}

void TMediaPlayer::requireDevice() const
{
    if (!device)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

void TMediaPlayer::post(TMPNotifyValues value, MciDevice::RenderHold hold)
{
    QCoreApplication::postEvent(this, new MciNotifyEvent(value, 0, std::move(hold)));
}

void TMediaPlayer::send(bool notifyByDefault, Completion completion, bool cutsShortPending,
                        const std::function<void()>& command)
{
    const bool withNotify = notifyByDefault || notifyRequested;
    notifyRequested = false;

    // A new request for a notification supersedes the one still waiting; a
    // command that ends the playing or recording aborts it.
    if (pendingTicket != 0 && (withNotify || cutsShortPending)) {
        post(withNotify ? nvSuperseded : nvAborted);
        pendingTicket = 0;
    }

    if (withNotify && completion == Completion::Later) {
        const quint64 ticket = ++lastTicket;
        armedTicket.store(ticket);
        command();
        pendingTicket = ticket;
    } else {
        // Held from before the command, so nothing is rendered between its
        // effect and the handling of its notification.
        MciDevice::RenderHold hold = withNotify ? device->holdRendering() : MciDevice::RenderHold();
        command();
        if (withNotify)
            post(nvSuccessful, std::move(hold));
    }
    updateButtons();
}

void TMediaPlayer::Open()
{
    // Closing the old device is part of opening; it does not use up a
    // notification request.
    if (device) {
        if (pendingTicket != 0) {
            post(nvAborted);
            pendingTicket = 0;
        }
        device.reset();
    }
    const bool withNotify = notifyRequested;
    notifyRequested = false;
    device = OpenDevice(*soundCard, FileName);
    openedFileName = FileName;
    // The player outlives the device, which calls back no more once it is gone.
    device->setFinishListener(this);
    // Any thread; as for the end of a command, the player outlives the device.
    device->setFaultHandler([this, number = ++openedDevices](const QString& message) {
        QCoreApplication::postEvent(this, new MciFaultEvent(message, number));
    });
    if (withNotify)
        post(nvSuccessful, device->holdRendering());
    updateButtons();
}

void TMediaPlayer::Close()
{
    if (!device)
        return;
    send(false, Completion::Now, true, [this] { device.reset(); });
}

void TMediaPlayer::Play()
{
    requireDevice();
    send(true, Completion::Later, true, [this] { device->play(); });
}

void TMediaPlayer::StartRecording()
{
    requireDevice();
    // Recording for another file than the one opened (a template): the
    // device records in the codec that file's name asks for.
    if (!FileName.isEmpty() && FileName != openedFileName)
        device->recordFor(FileName);
    send(true, Completion::Later, true, [this] { device->record(); });
}

void TMediaPlayer::Stop()
{
    requireDevice();
    send(false, Completion::Now, true, [this] { device->stop(); });
}

void TMediaPlayer::Pause()
{
    requireDevice();
    send(false, Completion::Now, false, [this] { device->pause(); });
}

void TMediaPlayer::Resume()
{
    requireDevice();
    send(true, Completion::Now, false, [this] { device->resume(); });
}

void TMediaPlayer::Save()
{
    requireDevice();
    if (FileName.isEmpty())
        return;
    // A save waits for the device to write all it holds; a fault met on the
    // way is news before the save's own outcome.
    try {
        send(false, Completion::Now, false, [this] { device->save(FileName); });
    } catch (...) {
        QCoreApplication::sendPostedEvents(this, MciFaultEvent::type());
        throw;
    }
    QCoreApplication::sendPostedEvents(this, MciFaultEvent::type());
}

void TMediaPlayer::Next()
{
    requireDevice();
    send(false, Completion::Now, true, [this] { device->seekToEnd(); });
}

void TMediaPlayer::Previous()
{
    requireDevice();
    send(false, Completion::Now, true, [this] { device->seekToStart(); });
}

int TMediaPlayer::Length() const
{
    requireDevice();
    return device->length();
}

int TMediaPlayer::Position() const
{
    return device ? device->position() : 0;
}

TMPModes TMediaPlayer::Mode() const
{
    return device ? device->mode() : mpNotReady;
}

bool TMediaPlayer::event(QEvent* e)
{
    if (e->type() == MciFaultEvent::type()) {
        deviceFault(*static_cast<MciFaultEvent*>(e));
        return true;
    }
    if (e->type() != MciNotifyEvent::type())
        return QWidget::event(e);
    const auto* notify = static_cast<MciNotifyEvent*>(e);
    if (notify->ticket != 0) {
        // The end of a play or recording that was cut short since it posted.
        if (notify->ticket != pendingTicket)
            return true;
        pendingTicket = 0;
    }
    NotifyValue = notify->value;
    updateButtons();
    if (OnNotify)
        vcl::Guarded(this, OnNotify);
    return true;
}

void TMediaPlayer::deviceFault(const MciFaultEvent& fault)
{
    if (device && fault.device == openedDevices) {
        // The command waiting for its end will not see it: the device stopped.
        pendingTicket = 0;
        NotifyValue = nvFailure;
        ErrorMessage = fault.message;
        updateButtons();
        if (OnNotify)
            vcl::Guarded(this, OnNotify);
    }
    vcl::HandleException(this, EMCIDeviceError(fault.message));
}

void TMediaPlayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutButtons();
}

void TMediaPlayer::layoutButtons()
{
    // The visible buttons share the width in their fixed order.
    const int count = static_cast<int>(visibleButtons.size());
    if (count == 0)
        return;
    int left = 0;
    int index = 0;
    for (int i = 0; i < kButtonCount; ++i) {
        if (!visibleButtons.count(static_cast<TMPBtnType>(i)))
            continue;
        const int right = width() * (++index) / count;
        buttons[i]->setGeometry(left, 0, right - left, height());
        left = right;
    }
}

void TMediaPlayer::updateButtons()
{
    // Buttons follow the device's state: nothing works without a device.
    const TMPModes mode = Mode();
    const bool open = device != nullptr;
    const bool busy = mode == mpPlaying || mode == mpRecording;
    buttons[btPlay]->setEnabled(open && device->canPlay() && !busy);
    buttons[btPause]->setEnabled(open && (busy || mode == mpPaused));
    buttons[btStop]->setEnabled(open && (busy || mode == mpPaused));
    buttons[btNext]->setEnabled(open);
    buttons[btPrev]->setEnabled(open);
    buttons[btStep]->setEnabled(false);
    buttons[btBack]->setEnabled(false);
    buttons[btRecord]->setEnabled(open && device->canRecord() && mode != mpRecording);
    buttons[btEject]->setEnabled(false);
}

void TMediaPlayer::SetButtonHint(TMPBtnType button, const QString& hint)
{
    buttons[button]->setToolTip(hint);
}

SongInfo TMediaPlayer::Song() const
{
    return device ? device->song() : SongInfo{};
}

void TMediaPlayer::StartSong(const SongInfo& song)
{
    requireDevice();
    device->startSong(song);
}

}
