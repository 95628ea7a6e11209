#pragma once

// Loads the run's SoundFont once, up front, before parallel conversions
// start: the process's SoundFont pool (engine::borrowSoundFont) then holds
// it parsed, with its samples, and every card of the run borrows it there.
// Two cards loading at the same moment would otherwise each read a copy of
// their own.

#include <filesystem>

namespace velmora::render {

class SharedSamples {
public:
    // `soundFont` empty: the card's default (engine::soundFontCandidates,
    // the environment's choice included). A SoundFont that cannot be
    // loaded here is left to each card to report.
    explicit SharedSamples(const std::filesystem::path& soundFont);

    // The SoundFont loaded; empty when none could be.
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}
