#pragma once

// Whether a file is a SoundFont the synthesizer can play, checked once
// before anything is rendered with it, and what is wrong with it if not.

#include <filesystem>
#include <string>

#include "engine/SynthEngine.h"

namespace velmora::engine {

// Empty when `file` loads; else why not, in a few words, without the file's
// name ("cut short: it holds 5000 of the 5969788 bytes its header
// declares"). Reads the file's RIFF outline, then loads it into the
// process's SoundFont pool of `synth`, where the run's synthesizers find it.
// Quiet: nothing is printed. Any thread.
std::string soundFontFault(const std::filesystem::path& file, SynthKind synth = kDefaultSynth);

}
