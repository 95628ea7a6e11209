/*
 * Turns a SoundFont the engine cannot load into a message that starts with the option or variable
 * naming it.
 */
#include "cli/SoundFontArgument.h"

#include "render/Card.h"

#include <cstdlib>

namespace velmora::cli {

std::string soundFontArgumentFault(const std::filesystem::path& chosen, engine::SynthKind synth)
{
    const char* named = std::getenv("VELMORA_SOUNDFONT");
    // A variable set to an empty string counts as unset.
    if (chosen.empty() && !(named && *named))
        return {};
    // Only the first candidate is checked, so soundFontCandidates must put the named file first.
    const auto file = engine::soundFontCandidates(chosen).front();
    const auto fault = engine::soundFontFault(file, synth);
    if (fault.empty())
        return {};
    return std::string(chosen.empty() ? "VELMORA_SOUNDFONT" : "--soundfont") + ": " + file.string() + ": " + fault;
}

std::string soundFontChoicesFault(const std::vector<std::filesystem::path>& choices, engine::SynthKind synth)
{
    // Stops at the first fault; an empty list passes.
    for (const auto& file : choices)
        if (const auto fault = engine::soundFontFault(file, synth); !fault.empty())
            return "--soundfont: " + file.string() + ": " + fault;
    return {};
}

}
