#pragma once

// What one note starts: for each pair of a preset zone and an instrument
// zone that hold the key and velocity, a sample, the generator values of
// both levels combined, and the modulators in force (the defaults, the
// instrument's replacing those identical to them, the preset's added).

#include <array>
#include <cstdint>

#include "engine/synth/SoundFont.h"

namespace velmora::synth {

constexpr int kMaxVoiceModulators = 64;

struct VoiceModulator {
    Modulator mod;
    std::int16_t linkTo = -1;  // index in the voice's list this one feeds, or -1
};

struct VoiceSetup {
    const Sample* sample = nullptr;
    int sampleIndex = -1;
    // Instrument value (or default) plus preset value, before modulators.
    std::array<std::int32_t, GenCount> gens{};
    int modulatorCount = 0;
    std::array<VoiceModulator, kMaxVoiceModulators> modulators{};
};

constexpr int kMaxNoteVoices = 32;

// Fills `out` with up to kMaxNoteVoices setups for `key` at `velocity` in
// `preset`; returns how many. Allocates nothing.
int setUpNote(const SoundFont& font, const Preset& preset, int key, int velocity,
              std::array<VoiceSetup, kMaxNoteVoices>& out);

// A zone's key and velocity ranges, falling back to its global zone's.
bool zoneHolds(const Zone& zone, const Zone& global, int key, int velocity);

}
