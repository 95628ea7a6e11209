/*
 * Routes the level calls to one card's wave or MIDI level; ids go unread, since no kind has more
 * than one device.
 */
#include "winapi/mmsystem/LevelDevices.h"

#include "engine/SoundCard.h"

namespace velmora::mmsystem {

UINT CardLevelDevices::count(LevelKind kind) const
{
    return kind == LevelKind::Aux ? 0 : 1;
}

LevelDeviceCaps CardLevelDevices::caps(LevelKind kind, UINT) const
{
    if (kind == LevelKind::WaveOut)
        return {"Velmora Speaker Mix", WAVECAPS_VOLUME | WAVECAPS_LRVOLUME};
    return {"Velmora Synthesizer", MIDICAPS_VOLUME | MIDICAPS_LRVOLUME};
}

DWORD CardLevelDevices::level(LevelKind kind, UINT) const
{
    // Aux would land on the MIDI level here; its count of 0 keeps checked callers away.
    return kind == LevelKind::WaveOut ? card_.waveLevel() : card_.midiLevel();
}

void CardLevelDevices::setLevel(LevelKind kind, UINT, DWORD level)
{
    if (kind == LevelKind::WaveOut)
        card_.setWaveLevel(level);
    else
        card_.setMidiLevel(level);
}

}
