#pragma once

// TVolumeControl: a non-visual component that shows the levels of the first
// auxiliary, wave output and MIDI output devices that have a level control on
// track bars, and sets those levels when a bar moves. A timer polls the
// levels, so a change made elsewhere shows on the bars.
//
// Everything here runs on the UI thread.

#include <QObject>

#include <array>
#include <cstdint>

#include "winapi/mmsystem/MmSystem.h"
#include "winapi/vcl/Controls.h"

namespace velmora::volume {

class TVolumeControl : public QObject {
public:
    enum Operation { opInsert, opRemove };

    // Finds the devices of the table and starts polling them every 500 ms.
    // The table must outlive the component.
    TVolumeControl(QObject* owner, mmsystem::LevelDevices& devices);
    // Hands the bars' change events back (cleared).
    ~TVolumeControl() override;
    TVolumeControl(const TVolumeControl&) = delete;
    TVolumeControl& operator=(const TVolumeControl&) = delete;

    // The poll timer's interval in milliseconds.
    int Interval() const;
    void SetInterval(int milliseconds);

    // Levels 0..255; both channels are written alike. Without a device of
    // that kind a level reads 0 and writing it does nothing.
    std::uint8_t CDVolume() const { return GetVolume(kAux); }
    void SetCDVolume(std::uint8_t value) { SetVolume(kAux, value); }
    std::uint8_t WaveVolume() const { return GetVolume(kWaveOut); }
    void SetWaveVolume(std::uint8_t value) { SetVolume(kWaveOut, value); }
    std::uint8_t MidiVolume() const { return GetVolume(kMidiOut); }
    void SetMidiVolume(std::uint8_t value) { SetVolume(kMidiOut, value); }

    // The bar that shows a level (not owned; nullptr for none). Assigning a
    // bar sets its range to 0..255, shows the level at once and takes the
    // bar's OnChange over. A vertical bar has its loudest end at the top.
    vcl::TTrackBar* CDTrackBar() const { return FTrackBars[kAux]; }
    void SetCDTrackBar(vcl::TTrackBar* bar) { SetTrackBar(kAux, bar); }
    vcl::TTrackBar* WaveTrackBar() const { return FTrackBars[kWaveOut]; }
    void SetWaveTrackBar(vcl::TTrackBar* bar) { SetTrackBar(kWaveOut, bar); }
    vcl::TTrackBar* MidiTrackBar() const { return FTrackBars[kMidiOut]; }
    void SetMidiTrackBar(vcl::TTrackBar* bar) { SetTrackBar(kMidiOut, bar); }

    // On opRemove, forgets `component` wherever it is a bar. Called when a
    // bar is destroyed; the form calls it when it takes a bar away.
    void Notification(QObject* component, Operation operation);

private:
    // Indexes of the three kinds in FDeviceIDs and FTrackBars.
    static constexpr int kAux = 0;
    static constexpr int kWaveOut = 1;
    static constexpr int kMidiOut = 2;

    void FindDevices();
    std::uint8_t GetVolume(int index) const;
    void SetVolume(int index, std::uint8_t value);
    void SetTrackBar(int index, vcl::TTrackBar* bar);
    // The timer's tick: moves each bar to its device's level.
    void UpdateTrackBars();
    // A bar moved: sets the level of every kind it shows.
    void TrackBarChange(QObject* sender);

    // Per kind, the device number used, -1 for none.
    std::array<std::int32_t, 3> FDeviceIDs{-1, -1, -1};
    std::array<vcl::TTrackBar*, 3> FTrackBars{};
    vcl::TTimer* FTimer = nullptr;  // a child of this component
    mmsystem::MmSystem FSystem;     // the level functions of the devices used
};

}
