#pragma once

// One MIDI channel's state: controllers, pedals, registered parameters,
// bank and program. Knows nothing of voices.

#include <array>
#include <cstdint>

#include "engine/synth/Modulators.h"

namespace velmora::synth {

struct Preset;

// How bank select reads: GS (the bank is CC 0; CC 32 ignored) unless an XG
// reset asked for XG (CC 0 of 126 or 127 is a drum kit, otherwise CC 32 is
// the bank).
enum class BankStyle { Gs, Xg };

struct Channel {
    std::array<std::uint8_t, 128> cc{};
    std::array<std::uint8_t, 128> keyPressure{};
    int channelPressure = 0;
    int pitchWheel = 8192;
    int bendSemitones = 2, bendCents = 0;  // registered parameter 0
    int fineTune = 8192;                   // registered parameter 1, 14 bits
    int coarseTune = 64;                   // registered parameter 2
    int program = 0;
    bool drum = false;
    const Preset* preset = nullptr;
    int registered = 0x3FFF;  // selected registered parameter; 0x3FFF none
    bool nonRegistered = false;
    int lastKey = -1;  // for portamento

    // Power-on state; channel 10 plays drums.
    void reset(int index);
    // Reset All Controllers (CC 121), as the MIDI recommended practice
    // lists: not volume, pan, effects, bank or program.
    void resetControllers();

    bool sustain() const { return cc[64] >= 64; }
    bool sostenutoPedal() const { return cc[66] >= 64; }
    bool portamento() const { return cc[65] >= 64; }
    double portamentoSeconds() const { return (cc[5] * 128 + cc[37]) / 1000.0; }
    double tuningCents() const { return (fineTune - 8192) / 8192.0 * 100.0 + (coarseTune - 64) * 100.0; }
    float bendRange() const { return static_cast<float>(bendSemitones + bendCents / 100.0); }
    // The bank the next program change picks from.
    int bank(BankStyle style) const;

    // Data entry (CC 6 and 38) or increment/decrement (96, 97) for the
    // selected registered parameter; true if a parameter changed.
    bool dataEntry(int controller, int value);

    ModulatorInputs inputs(int key, int velocity) const;
};

}
