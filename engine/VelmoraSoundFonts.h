#pragma once

// The SoundFonts Velmora's own engine plays, parsed once per process and
// shared read-only by every synthesizer and thread: a conversion that makes
// a synthesizer per target finds the SoundFont already in memory.

#include <filesystem>
#include <memory>

namespace velmora::synth {
class SoundFont;
}

namespace velmora::engine {

// `path` as it is now (its size and time): the one loaded before, or loaded
// now. Those of other files that no synthesizer holds any more are dropped.
// Throws EngineError naming the file and what is wrong with it. Any thread.
std::shared_ptr<const synth::SoundFont> velmoraSoundFont(const std::filesystem::path& path);

}
