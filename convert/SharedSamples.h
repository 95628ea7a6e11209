#pragma once

// Keeps a SoundFont's samples loaded for as long as it lives, so that every
// card of the process that loads the same file shares them. FluidSynth
// keeps one copy of a file's samples per process while any synthesizer
// uses them, but two cards loading at the same moment would each read a
// copy of their own: loading once up front, before parallel conversions
// start, makes them all find it. It also spares each new card the reading
// of the samples.

#include <filesystem>
#include <memory>

namespace velmora::engine {
class Synth;
}

namespace velmora::convert {

class SharedSamples {
public:
    // `soundFont` empty: the card's default (engine::soundFontCandidates,
    // the environment's choice included). A SoundFont that cannot be
    // loaded here is left to each card to report.
    explicit SharedSamples(const std::filesystem::path& soundFont);
    ~SharedSamples();

    // The SoundFont kept loaded; empty when none could be.
    const std::filesystem::path& file() const { return file_; }

private:
    std::unique_ptr<engine::Synth> keeper;
    std::filesystem::path file_;
};

}
