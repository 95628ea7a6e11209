#pragma once

// The device table behind the level functions in MmSystem.h. By default it
// is the current SoundCard; a test installs its own with ScopedLevelDevices.

#include <string>

#include "platform/engine/MmSystem.h"

namespace velmora::engine {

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

    // The installed table, or the current SoundCard's.
    static LevelDevices& current();
};

// While alive, the level functions use `devices`. Scopes nest.
class ScopedLevelDevices {
public:
    explicit ScopedLevelDevices(LevelDevices& devices);
    ~ScopedLevelDevices();
    ScopedLevelDevices(const ScopedLevelDevices&) = delete;
    ScopedLevelDevices& operator=(const ScopedLevelDevices&) = delete;

private:
    LevelDevices* previous_;
};

}
