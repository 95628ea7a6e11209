#pragma once

// Writes small SoundFont 2 files in memory: one sample, instruments and
// presets with the generators and modulators a test names.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/synth/SoundFont.h"

namespace velmora::synth::test {

struct ZoneLayout {
    std::vector<std::pair<int, int>> gens;  // (generator, amount), ranges as lo | hi << 8
    std::vector<Modulator> modulators;
};

struct InstrumentLayout {
    std::vector<ZoneLayout> zones;                // each plays the sample; SampleId added
    std::vector<std::pair<int, int>> globalGens;  // none: no global zone
};

struct PresetLayout {
    int bank = 0;
    int program = 0;
    int instrument = 0;
    std::vector<std::pair<int, int>> gens;
    std::vector<Modulator> modulators;
};

struct FontLayout {
    std::vector<std::int16_t> sample;
    std::vector<std::uint8_t> low24;           // the sm24 chunk's low bytes; empty: 16-bit
    std::uint32_t loopStart = 0, loopEnd = 0;  // within the sample
    int sampleRate = 44100;
    int rootKey = 60;
    std::vector<InstrumentLayout> instruments;
    std::vector<PresetLayout> presets;
};

std::vector<std::uint8_t> buildSoundFont(const FontLayout& layout);
std::shared_ptr<const SoundFont> makeSoundFont(const FontLayout& layout);

// A constant sample (every frame `value`) of `frames` frames, looped over
// its middle, in one preset (0, 0) with no envelope to speak of.
FontLayout constantFont(std::int16_t value = 16384, std::uint32_t frames = 4096);

}
