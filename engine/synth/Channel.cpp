/*
 * Resets a MIDI channel, applies data entry to its bend range and tuning, works out its bank, and
 * gathers its state as modulator inputs for one key. Both resets leave no parameter selected, so
 * data entry is refused until one is chosen again.
 */
#include "engine/synth/Channel.h"

#include <algorithm>

namespace velmora::synth {

void Channel::reset(int index)
{
    cc.fill(0);
    cc[7] = 100;
    cc[10] = 64;
    cc[8] = 64;
    cc[11] = 127;
    // Both halves at 127 select nothing: 127 << 7 | 127 is 0x3FFF, the value registered gets
    // below.
    cc[100] = cc[101] = 127;
    cc[98] = cc[99] = 127;
    keyPressure.fill(0);
    channelPressure = 0;
    pitchWheel = 8192;
    bendSemitones = 2;
    bendCents = 0;
    fineTune = 8192;
    coarseTune = 64;
    program = 0;
    drum = index == 9;
    preset = nullptr;
    registered = 0x3FFF;
    nonRegistered = false;
    lastKey = -1;
}

// Bend range and tuning keep their values; only the selection of a parameter is dropped.
void Channel::resetControllers()
{
    cc[1] = 0;
    cc[11] = 127;
    for (int c : {64, 65, 66, 67})
        cc[c] = 0;
    cc[100] = cc[101] = cc[98] = cc[99] = 127;
    registered = 0x3FFF;
    nonRegistered = false;
    pitchWheel = 8192;
    channelPressure = 0;
    keyPressure.fill(0);
}

int Channel::bank(BankStyle style) const
{
    // 128 lies above the seven-bit range of CC 32, which keeps drum kits apart from the melodic
    // banks.
    if (style == BankStyle::Xg)
        return cc[0] == 126 || cc[0] == 127 ? 128 : cc[32];
    return cc[0];
}

bool Channel::dataEntry(int controller, int value)
{
    // While a non-registered parameter is selected, data entry must not reach the registered one
    // chosen earlier.
    if (nonRegistered || registered == 0x3FFF)
        return false;
    bool msb = controller == 6;
    bool step = controller == 96 || controller == 97;
    int delta = controller == 96 ? 1 : -1;
    switch (registered) {
    case 0:  // pitch bend sensitivity: semitones, then cents
        if (step)
            bendSemitones = std::clamp(bendSemitones + delta, 0, 127);
        else if (msb)
            bendSemitones = value;
        else
            bendCents = value;
        return true;
    case 1:  // fine tuning, 14 bits about 8192
        // Each data entry half replaces its own seven bits: from 8192, CC 6 with 80 gives 80 << 7
        // = 10240, which is 25 cents up.
        if (step)
            fineTune = std::clamp(fineTune + delta, 0, 16383);
        else if (msb)
            fineTune = value << 7 | (fineTune & 0x7F);
        else
            fineTune = (fineTune & ~0x7F) | value;
        return true;
    case 2:  // coarse tuning, semitones about 64
        if (step)
            coarseTune = std::clamp(coarseTune + delta, 0, 127);
        else if (msb)
            coarseTune = value;
        return true;
    default:
        return false;
    }
}

ModulatorInputs Channel::inputs(int key, int velocity) const
{
    ModulatorInputs in;
    in.controllers = cc.data();
    in.key = key;
    in.velocity = velocity;
    // The mask keeps the index inside the 128 entries.
    in.polyPressure = keyPressure[key & 127];
    in.channelPressure = channelPressure;
    in.pitchWheel = pitchWheel;
    in.pitchWheelSensitivity = bendRange();
    return in;
}

}
