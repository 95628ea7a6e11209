/*
 * Implements the mixer-style volume and capability calls for aux, wave and MIDI outputs on top of
 * LevelDevices. The public functions only pick a LevelKind and, for capabilities, preset a record;
 * the shared helpers check the id and pointer, then ask the table that is current at that moment.
 */
#include "platform/engine/MmSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/LevelDevices.h"

namespace velmora::engine {

namespace {

// Compares at full UINT_PTR width, before callers narrow the id to UINT, so a huge id such as -1
// cast to UINT_PTR is refused instead of being cut down to a valid one.
bool valid(LevelKind kind, UINT_PTR id)
{
    return id < LevelDevices::current().count(kind);
}

// Fills the name and support bits common to all three records, then copies
// no more than the caller's size.
template <typename Caps>
MMRESULT getCaps(LevelKind kind, UINT_PTR id, Caps* out, UINT size, Caps caps)
{
    // The id is checked before the pointer, so a call with both wrong reports
    // MMSYSERR_BADDEVICEID.
    if (!valid(kind, id))
        return MMSYSERR_BADDEVICEID;
    if (!out)
        return MMSYSERR_INVALPARAM;
    const LevelDeviceCaps device = LevelDevices::current().caps(kind, static_cast<UINT>(id));
    caps.vDriverVersion = 0x0100;
    // Leaves room for the terminator: a longer name is cut to MAXPNAMELEN - 1 characters.
    const std::size_t length = std::min<std::size_t>(device.name.size(), MAXPNAMELEN - 1);
    std::memcpy(caps.szPname, device.name.data(), length);
    caps.szPname[length] = '\0';
    caps.dwSupport = device.support;
    // A caller passing a smaller size gets just the leading bytes of the record; with a larger
    // one, the bytes past the record stay untouched.
    std::memcpy(out, &caps, std::min<std::size_t>(size, sizeof(Caps)));
    return MMSYSERR_NOERROR;
}

MMRESULT getLevel(LevelKind kind, UINT_PTR id, DWORD* out)
{
    if (!valid(kind, id))
        return MMSYSERR_BADDEVICEID;
    if (!out)
        return MMSYSERR_INVALPARAM;
    *out = LevelDevices::current().level(kind, static_cast<UINT>(id));
    return MMSYSERR_NOERROR;
}

MMRESULT setLevel(LevelKind kind, UINT_PTR id, DWORD level)
{
    if (!valid(kind, id))
        return MMSYSERR_BADDEVICEID;
    LevelDevices::current().setLevel(kind, static_cast<UINT>(id), level);
    return MMSYSERR_NOERROR;
}

}

UINT auxGetNumDevs() { return LevelDevices::current().count(LevelKind::Aux); }
UINT waveOutGetNumDevs() { return LevelDevices::current().count(LevelKind::WaveOut); }
UINT midiOutGetNumDevs() { return LevelDevices::current().count(LevelKind::MidiOut); }

MMRESULT auxGetDevCapsA(UINT_PTR id, AUXCAPSA* caps, UINT size)
{
    // Zeroed first, so fields that neither this function nor getCaps sets reach the caller as 0.
    AUXCAPSA record{};
    record.wTechnology = AUXCAPS_AUXIN;
    return getCaps(LevelKind::Aux, id, caps, size, record);
}

MMRESULT waveOutGetDevCapsA(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size)
{
    WAVEOUTCAPSA record{};
    record.wChannels = 2;
    return getCaps(LevelKind::WaveOut, id, caps, size, record);
}

MMRESULT midiOutGetDevCapsA(UINT_PTR id, MIDIOUTCAPSA* caps, UINT size)
{
    MIDIOUTCAPSA record{};
    record.wTechnology = MOD_SWSYNTH;
    record.wVoices = 256;
    record.wNotes = 256;
    record.wChannelMask = 0xFFFF;
    return getCaps(LevelKind::MidiOut, id, caps, size, record);
}

MMRESULT auxGetVolume(UINT id, DWORD* level) { return getLevel(LevelKind::Aux, id, level); }
MMRESULT auxSetVolume(UINT id, DWORD level) { return setLevel(LevelKind::Aux, id, level); }
// The handle parameter is used as a plain device id, subject to the same range check as the
// others.
MMRESULT waveOutGetVolume(HWAVEOUT id, DWORD* level) { return getLevel(LevelKind::WaveOut, id, level); }
MMRESULT waveOutSetVolume(HWAVEOUT id, DWORD level) { return setLevel(LevelKind::WaveOut, id, level); }
MMRESULT midiOutGetVolume(HMIDIOUT id, DWORD* level) { return getLevel(LevelKind::MidiOut, id, level); }
MMRESULT midiOutSetVolume(HMIDIOUT id, DWORD level) { return setLevel(LevelKind::MidiOut, id, level); }

}
