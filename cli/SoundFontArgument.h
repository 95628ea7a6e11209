#pragma once

#include "render/Card.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::cli {

// What is wrong with the SoundFont that --soundfont (`chosen`) or
// VELMORA_SOUNDFONT names, checked once before any target: one that does
// not load is a bad argument, as a missing one is. Empty when it loads or
// none is named (the system's are tried in turn).
// `synth` is the engine that will read it.
std::string soundFontArgumentFault(const std::filesystem::path& chosen, engine::SynthKind synth);

// The same for every SoundFont --soundfont names when it is given more than
// once: what is wrong with the first that does not load.
std::string soundFontChoicesFault(const std::vector<std::filesystem::path>& choices, engine::SynthKind synth);

}
