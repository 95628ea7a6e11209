#pragma once

// Loads the run's SoundFont once, up front, before parallel conversions
// start: the process's SoundFont pool (engine::borrowSoundFont) then holds
// it parsed, with its samples, and every card of the run borrows it there.
// Two cards loading at the same moment would otherwise each read a copy of
// their own.

#include <filesystem>
#include <memory>

#include "engine/SynthEngine.h"

namespace velmora::render {

class SharedSamples {
public:
    // `soundFont` empty: the card's default (engine::soundFontCandidates,
    // the environment's choice included). A SoundFont that cannot be
    // loaded here is left to each card to report.
    // `synth`: the engine the run's cards play with, whose own pool is
    // the one filled.
    explicit SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind synth = engine::kDefaultSynth);

    // The SoundFont loaded; empty when none could be.
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::shared_ptr<const void> held_;  // our engine's SoundFont, kept for the run
};

}
