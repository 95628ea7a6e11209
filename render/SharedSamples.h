#pragma once

// Loads the run's SoundFont once, up front, before parallel conversions
// start, into the pool of the engine the run renders with
// (engine::borrowSoundFont for FluidSynth, engine::velmoraSoundFont for
// Velmora's own): the pool then holds it parsed, with its samples, and
// every card of the run borrows it there. Two cards loading at the same
// moment would otherwise each read a copy of their own.

#include <filesystem>

#include "engine/SynthEngine.h"

namespace velmora::render {

class SharedSamples {
public:
    // `soundFont` empty: the card's default (engine::soundFontCandidates,
    // the environment's choice included). A SoundFont that cannot be
    // loaded here, or an engine that is not installed, is left to each card
    // to report.
    SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind synth);

    // The SoundFont loaded; empty when none could be.
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}
