#pragma once

// The device table behind the level functions in MmSystem.h: a card's
// (CardLevelDevices), or a test's own.

#include <string>

#include "winapi/mmsystem/MmSystem.h"

namespace velmora::engine {
class SoundCard;
}

namespace velmora::mmsystem {

using engine::SoundCard;

enum class LevelKind { Aux, WaveOut, MidiOut };

struct LevelDeviceCaps {
    std::string name;
    DWORD support = 0;  // the *CAPS_VOLUME / *CAPS_LRVOLUME bits of its kind
};

class LevelDevices {
public:
    virtual ~LevelDevices() = default;

    virtual UINT count(LevelKind kind) const = 0;
    // The id is below count(kind).
    virtual LevelDeviceCaps caps(LevelKind kind, UINT id) const = 0;
    virtual DWORD level(LevelKind kind, UINT id) const = 0;
    virtual void setLevel(LevelKind kind, UINT id, DWORD level) = 0;
};

// One card's devices: no auxiliary device, wave output 0 is the speaker mix,
// MIDI output 0 the synthesizer. The card must outlive the table.
class CardLevelDevices final : public LevelDevices {
public:
    explicit CardLevelDevices(SoundCard& card) : card_(card) { }

    UINT count(LevelKind kind) const override;
    LevelDeviceCaps caps(LevelKind kind, UINT id) const override;
    DWORD level(LevelKind kind, UINT id) const override;
    void setLevel(LevelKind kind, UINT id, DWORD level) override;

private:
    SoundCard& card_;
};

}
