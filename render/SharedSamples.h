#pragma once

// Loads the run's SoundFonts once, up front, before parallel conversions
// start, into the pool of the engine the run renders with
// (engine::borrowSoundFont for FluidSynth, engine::velmoraSoundFont for
// Velmora's own): the pool then holds them parsed, with their samples, and
// every card of the run borrows them there. Two cards loading at the same
// moment would otherwise each read a copy of their own. SoundFonts chosen
// among stay in the pool for as long as this lives.

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/SynthEngine.h"

namespace velmora::synth {
class SoundFont;
}

namespace velmora::engine {
class KeptSoundFonts;
}

namespace velmora::render {

class SharedSamples {
public:
    // `soundFont` empty: the card's default (engine::soundFontCandidates,
    // the environment's choice included). A SoundFont that cannot be
    // loaded here, or an engine that is not installed, is left to each card
    // to report.
    SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind synth);
    // The same for a run whose targets choose among `choices` (two or
    // more): each of them loaded and kept, the default left alone.
    SharedSamples(const std::vector<std::filesystem::path>& choices, engine::SynthKind synth);
    ~SharedSamples();

    // The SoundFont loaded (the first of the choices); empty when none could be.
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::unique_ptr<engine::KeptSoundFonts> kept_;
    std::vector<std::shared_ptr<const synth::SoundFont>> velmoraFonts_;
};

}
