/*
 * Answers the classic multimedia calls by adding a fixed device kind to each and handing it to one
 * of three shared helpers: capabilities, reading a level, setting one. Each helper checks the id
 * against the table's count first, then the output pointer if it has one, and only then asks the
 * table. The device counts come straight from the table.
 */
#include "winapi/mmsystem/MmSystem.h"

#include <algorithm>
#include <cstring>

#include "winapi/mmsystem/LevelDevices.h"

namespace velmora::mmsystem {

namespace {

// Compared at full pointer width, before the callers cast to UINT: on a 64-bit build 0x100000000
// is refused, not cut down to device 0.
bool valid(const LevelDevices& devices, LevelKind kind, UINT_PTR id)
{
    return id < devices.count(kind);
}

// Fills the name and support bits common to all three records, then copies
// no more than the caller's size.
template <typename Caps>
MMRESULT getCaps(const LevelDevices& devices, LevelKind kind, UINT_PTR id, Caps* out, UINT size, Caps caps)
{
    if (!valid(devices, kind, id))
        return MMSYSERR_BADDEVICEID;
    if (!out)
        return MMSYSERR_INVALPARAM;
    const LevelDeviceCaps device = devices.caps(kind, static_cast<UINT>(id));
    caps.vDriverVersion = 0x0100;
    // Leaves room for the terminator: a 40-character name is cut to 31.
    const std::size_t length = std::min<std::size_t>(device.name.size(), MAXPNAMELEN - 1);
    std::memcpy(caps.szPname, device.name.data(), length);
    caps.szPname[length] = '\0';
    caps.dwSupport = device.support;
    // A short size yields a cut-off record, not an error: 40 bytes of an AUXCAPSA end just before
    // wTechnology, and 0 writes nothing.
    std::memcpy(out, &caps, std::min<std::size_t>(size, sizeof(Caps)));
    return MMSYSERR_NOERROR;
}

MMRESULT getLevel(const LevelDevices& devices, LevelKind kind, UINT_PTR id, DWORD* out)
{
    if (!valid(devices, kind, id))
        return MMSYSERR_BADDEVICEID;
    if (!out)
        return MMSYSERR_INVALPARAM;
    *out = devices.level(kind, static_cast<UINT>(id));
    return MMSYSERR_NOERROR;
}

MMRESULT setLevel(LevelDevices& devices, LevelKind kind, UINT_PTR id, DWORD level)
{
    if (!valid(devices, kind, id))
        return MMSYSERR_BADDEVICEID;
    devices.setLevel(kind, static_cast<UINT>(id), level);
    return MMSYSERR_NOERROR;
}

}

UINT MmSystem::auxGetNumDevs() const
{
    return devices_.count(LevelKind::Aux);
}
UINT MmSystem::waveOutGetNumDevs() const
{
    return devices_.count(LevelKind::WaveOut);
}
UINT MmSystem::midiOutGetNumDevs() const
{
    return devices_.count(LevelKind::MidiOut);
}

MMRESULT MmSystem::auxGetDevCapsA(UINT_PTR id, AUXCAPSA* caps, UINT size) const
{
    // Zeroed first, so fields that neither this method nor getCaps sets, such as wMid, reach the
    // caller as 0.
    AUXCAPSA record{};
    record.wTechnology = AUXCAPS_AUXIN;
    return getCaps(devices_, LevelKind::Aux, id, caps, size, record);
}

MMRESULT MmSystem::waveOutGetDevCapsA(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size) const
{
    WAVEOUTCAPSA record{};
    record.wChannels = 2;
    return getCaps(devices_, LevelKind::WaveOut, id, caps, size, record);
}

MMRESULT MmSystem::midiOutGetDevCapsA(UINT_PTR id, MIDIOUTCAPSA* caps, UINT size) const
{
    MIDIOUTCAPSA record{};
    record.wTechnology = MOD_SWSYNTH;
    record.wVoices = 256;
    record.wNotes = 256;
    record.wChannelMask = 0xFFFF;
    return getCaps(devices_, LevelKind::MidiOut, id, caps, size, record);
}

MMRESULT MmSystem::auxGetVolume(UINT id, DWORD* level) const
{
    // On a card's table, which counts no auxiliary device, any id ends in MMSYSERR_BADDEVICEID.
    return getLevel(devices_, LevelKind::Aux, id, level);
}
MMRESULT MmSystem::auxSetVolume(UINT id, DWORD level)
{
    return setLevel(devices_, LevelKind::Aux, id, level);
}
MMRESULT MmSystem::waveOutGetVolume(HWAVEOUT id, DWORD* level) const
{
    return getLevel(devices_, LevelKind::WaveOut, id, level);
}
MMRESULT MmSystem::waveOutSetVolume(HWAVEOUT id, DWORD level)
{
    return setLevel(devices_, LevelKind::WaveOut, id, level);
}
MMRESULT MmSystem::midiOutGetVolume(HMIDIOUT id, DWORD* level) const
{
    return getLevel(devices_, LevelKind::MidiOut, id, level);
}
MMRESULT MmSystem::midiOutSetVolume(HMIDIOUT id, DWORD level)
{
    return setLevel(devices_, LevelKind::MidiOut, id, level);
}

}
