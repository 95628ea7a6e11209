#pragma once

// Modulator sources and the default modulators every voice starts with.

#include <array>
#include <cstdint>
#include <span>

#include "engine/synth/SoundFont.h"

namespace velmora::synth {

// What a voice's modulator sources read: its channel's controllers and its
// own key and velocity.
struct ModulatorInputs {
    const std::uint8_t* controllers = nullptr;  // 128 MIDI controller values
    int key = 60;
    int velocity = 100;
    int polyPressure = 0;
    int channelPressure = 0;
    int pitchWheel = 8192;            // 0 to 16383
    float pitchWheelSensitivity = 2;  // semitones, 0 to 127
};

// A source operator's value, from -1 to 1 (bipolar) or 0 to 1 (unipolar).
// A link source reads `linked` (the sum of the modulators linked into it).
float sourceValue(std::uint16_t source, const ModulatorInputs& in, float linked = 0.0f);

// The default modulators of the SoundFont 2.04 format, less velocity to
// filter cutoff (see Modulators.cpp).
std::span<const Modulator> defaultModulators();

// Whether a modulator is read at all: a known source and destination.
bool usable(const Modulator& m);

}
