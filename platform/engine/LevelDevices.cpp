/*
 * Keeps the choice of level device table: a pointer to an installed one, or, while that is null, a
 * default that forwards to the current SoundCard. ScopedLevelDevices swaps the pointer and puts it
 * back.
 */
#include "platform/engine/LevelDevices.h"

#include "platform/engine/SoundCard.h"

namespace velmora::engine {

namespace {

// The current SoundCard: no auxiliary device, wave output 0 is the speaker
// mix, MIDI output 0 the synthesizer. No card, no devices.
class SoundCardLevelDevices final : public LevelDevices {
public:
    UINT count(LevelKind kind) const override
    {
        if (!SoundCard::current())
            return 0;
        return kind == LevelKind::Aux ? 0 : 1;
    }

    LevelDeviceCaps caps(LevelKind kind, UINT) const override
    {
        if (kind == LevelKind::WaveOut)
            return {"Velmora Speaker Mix", WAVECAPS_VOLUME | WAVECAPS_LRVOLUME};
        return {"Velmora Synthesizer", MIDICAPS_VOLUME | MIDICAPS_LRVOLUME};
    }

    // Uses the card without a null check: the id must be below count(), which is 0 when there is
    // no card.
    DWORD level(LevelKind kind, UINT) const override
    {
        SoundCard* card = SoundCard::current();
        return kind == LevelKind::WaveOut ? card->waveLevel() : card->midiLevel();
    }

    void setLevel(LevelKind kind, UINT, DWORD level) override
    {
        SoundCard* card = SoundCard::current();
        if (kind == LevelKind::WaveOut)
            card->setWaveLevel(level);
        else
            card->setMidiLevel(level);
    }
};

SoundCardLevelDevices defaultDevices;
LevelDevices* installed = nullptr;

}

LevelDevices& LevelDevices::current()
{
    return installed ? *installed : defaultDevices;
}

ScopedLevelDevices::ScopedLevelDevices(LevelDevices& devices)
    : previous_(installed)
{
    // Only the address is kept, so `devices` must outlive this scope.
    installed = &devices;
}

ScopedLevelDevices::~ScopedLevelDevices()
{
    // Restoring the saved pointer is right only if nested scopes end in reverse order.
    installed = previous_;
}

}
