#pragma once

// The classic multimedia level functions over one device table (a card's or
// a test's), with the types and records laid out as the callers expect (no
// system headers). Several tables, and so several cards, may be in use side by
// side. UI thread.

#include <cstdint>

namespace velmora::mmsystem {

using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using CHAR = char;
using UINT_PTR = std::uintptr_t;
using MMRESULT = UINT;
using MMVERSION = UINT;
// Handles are plain integers, so a device number can be passed for one.
using HWAVEOUT = UINT_PTR;
using HMIDIOUT = UINT_PTR;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

inline constexpr DWORD AUXCAPS_VOLUME = 0x0001;
inline constexpr DWORD AUXCAPS_LRVOLUME = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD MIDICAPS_VOLUME = 0x0001;
inline constexpr DWORD MIDICAPS_LRVOLUME = 0x0002;

inline constexpr WORD MOD_SWSYNTH = 7;
inline constexpr WORD AUXCAPS_AUXIN = 2;

inline constexpr int MAXPNAMELEN = 32;

struct AUXCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wReserved1;
    DWORD dwSupport;
};

struct WAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

struct MIDIOUTCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};

static_assert(sizeof(AUXCAPSA) == 48);
static_assert(sizeof(WAVEOUTCAPSA) == 52);
static_assert(sizeof(MIDIOUTCAPSA) == 52);

class LevelDevices;

// The level functions of one device table, under their classic names.
class MmSystem {
public:
    // The table must outlive this object.
    explicit MmSystem(LevelDevices& devices) : devices_(devices) { }

    UINT auxGetNumDevs() const;
    UINT waveOutGetNumDevs() const;
    UINT midiOutGetNumDevs() const;

    // Copies at most cbCaps bytes of the record.
    MMRESULT auxGetDevCapsA(UINT_PTR uDeviceID, AUXCAPSA* pac, UINT cbac) const;
    MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) const;
    MMRESULT midiOutGetDevCapsA(UINT_PTR uDeviceID, MIDIOUTCAPSA* pmoc, UINT cbmoc) const;

    // Levels: left channel in the low word, right in the high word.
    MMRESULT auxGetVolume(UINT uDeviceID, DWORD* pdwVolume) const;
    MMRESULT auxSetVolume(UINT uDeviceID, DWORD dwVolume);
    MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) const;
    MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
    MMRESULT midiOutGetVolume(HMIDIOUT hmo, DWORD* pdwVolume) const;
    MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume);

private:
    LevelDevices& devices_;
};

}
