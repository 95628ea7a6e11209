#include "volume/Volumes.h"

#include <QPointer>

#include "winapi/mmsystem/LevelDevices.h"

namespace velmora::volume {

using namespace velmora::mmsystem;

namespace {

constexpr int kDefaultInterval = 500;
constexpr int kKinds = 3;

// Both channels at value x 256.
constexpr DWORD kBothChannels = 0x01000100;

bool IsVertical(const vcl::TTrackBar* bar)
{
    return bar->Orientation() == vcl::TTrackBarOrientation::trVertical;
}

}

TVolumeControl::TVolumeControl(QObject* owner, LevelDevices& devices) : QObject(owner), FSystem(devices)
{
    FTimer = new vcl::TTimer(this);
    FTimer->OnTimer = [this] { UpdateTrackBars(); };
    FTimer->setInterval(kDefaultInterval);
    FTimer->start();
    FindDevices();
}

TVolumeControl::~TVolumeControl()
{
    delete FTimer;
    for (vcl::TTrackBar* bar : FTrackBars)
        if (bar)
            bar->OnChange = nullptr;
}

int TVolumeControl::Interval() const
{
    return FTimer->interval();
}

void TVolumeControl::SetInterval(int milliseconds)
{
    FTimer->setInterval(milliseconds);
}

// Per kind, the first device whose capabilities offer a level control. A
// failed capability query leaves the zeroed record, which offers none.
void TVolumeControl::FindDevices()
{
    const auto found = [this](int index, UINT id) {
        if (!FTimer->isActive())
            FTimer->start();
        FDeviceIDs[index] = static_cast<std::int32_t>(id);
    };

    FDeviceIDs[kAux] = -1;
    const UINT auxCount = FSystem.auxGetNumDevs();
    for (UINT id = 0; id < auxCount; ++id) {
        AUXCAPSA caps{};
        FSystem.auxGetDevCapsA(id, &caps, sizeof(AUXCAPSA));
        if (caps.dwSupport & AUXCAPS_VOLUME) {
            found(kAux, id);
            break;
        }
    }

    FDeviceIDs[kWaveOut] = -1;
    const UINT waveCount = FSystem.waveOutGetNumDevs();
    for (UINT id = 0; id < waveCount; ++id) {
        WAVEOUTCAPSA caps{};
        FSystem.waveOutGetDevCapsA(id, &caps, sizeof(WAVEOUTCAPSA));
        if (caps.dwSupport & WAVECAPS_VOLUME) {
            found(kWaveOut, id);
            break;
        }
    }

    FDeviceIDs[kMidiOut] = -1;
    const UINT midiCount = FSystem.midiOutGetNumDevs();
    for (UINT id = 0; id < midiCount; ++id) {
        MIDIOUTCAPSA caps{};
        FSystem.midiOutGetDevCapsA(id, &caps, sizeof(MIDIOUTCAPSA));
        if (caps.dwSupport & MIDICAPS_VOLUME) {
            found(kMidiOut, id);
            break;
        }
    }
}

// The mean of the two channels' 16-bit levels, scaled to a byte.
std::uint8_t TVolumeControl::GetVolume(int index) const
{
    DWORD level = 0;
    const std::int32_t id = FDeviceIDs[index];
    if (id != -1) {
        switch (index) {
        case kAux:
            FSystem.auxGetVolume(static_cast<UINT>(id), &level);
            break;
        case kWaveOut:
            FSystem.waveOutGetVolume(static_cast<HWAVEOUT>(id), &level);
            break;
        case kMidiOut:
            FSystem.midiOutGetVolume(static_cast<HMIDIOUT>(id), &level);
            break;
        }
    }
    return static_cast<std::uint8_t>(((level & 0xFFFF) + (level >> 16)) >> 9);
}

void TVolumeControl::SetVolume(int index, std::uint8_t value)
{
    const std::int32_t id = FDeviceIDs[index];
    if (id == -1)
        return;
    const DWORD level = value * kBothChannels;
    switch (index) {
    case kAux:
        FSystem.auxSetVolume(static_cast<UINT>(id), level);
        break;
    case kWaveOut:
        FSystem.waveOutSetVolume(static_cast<HWAVEOUT>(id), level);
        break;
    case kMidiOut:
        FSystem.midiOutSetVolume(static_cast<HMIDIOUT>(id), level);
        break;
    }
}

void TVolumeControl::SetTrackBar(int index, vcl::TTrackBar* bar)
{
    vcl::TTrackBar* const previous = FTrackBars[index];
    if (bar == previous)
        return;
    FTrackBars[index] = bar;

    const auto shown = [this](vcl::TTrackBar* candidate) {
        for (vcl::TTrackBar* b : FTrackBars)
            if (b == candidate)
                return true;
        return false;
    };
    if (previous && !shown(previous))
        disconnect(previous, &QObject::destroyed, this, nullptr);
    if (bar) {
        // One watch per bar, however many kinds it shows.
        disconnect(bar, &QObject::destroyed, this, nullptr);
        connect(bar, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone, opRemove); });
    }
    UpdateTrackBars();
}

void TVolumeControl::Notification(QObject* component, Operation operation)
{
    if (operation != opRemove)
        return;
    for (vcl::TTrackBar*& bar : FTrackBars)
        if (bar && static_cast<QObject*>(bar) == component)
            bar = nullptr;
}

// Moving a bar raises its OnChange, so once the bar is ours a level changed
// elsewhere is written back as the bar shows it (both channels alike). The
// handler is installed after the move so that assigning a bar leaves the
// device level exactly as it was.
void TVolumeControl::UpdateTrackBars()
{
    for (int index = 0; index < kKinds; ++index) {
        vcl::TTrackBar* bar = FTrackBars[index];
        if (!bar)
            continue;
        bar->SetMin(0);
        bar->SetMax(255);
        const int level = GetVolume(index);
        bar->SetPosition(IsVertical(bar) ? 255 - level : level);
        // The handler may outlive this component on a bar it no longer shows.
        bar->OnChange = [self = QPointer<TVolumeControl>(this)](QObject* sender) {
            if (self)
                self->TrackBarChange(sender);
        };
    }
}

void TVolumeControl::TrackBarChange(QObject* sender)
{
    for (int index = 0; index < kKinds; ++index) {
        vcl::TTrackBar* bar = FTrackBars[index];
        if (!bar || static_cast<QObject*>(bar) != sender)
            continue;
        const int position = bar->Position();
        SetVolume(index, static_cast<std::uint8_t>(IsVertical(bar) ? 255 - position : position));
    }
}

}
