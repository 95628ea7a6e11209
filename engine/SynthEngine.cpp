/*
 * Maps engine names to kinds and back, reads the choice from the environment and limits sample
 * rates; parsing compares against synthKindName(), so the spellings are kept in one place.
 */
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/EngineError.h"
#include "engine/FluidSynthLibrary.h"

namespace velmora::engine {

std::optional<SynthKind> synthKindNamed(std::string_view name)
{
    // A new kind must be listed here too, or its name is not recognised.
    for (const SynthKind kind : {SynthKind::FluidSynth, SynthKind::Velmora})
        if (name == synthKindName(kind))
            return kind;
    return std::nullopt;
}

std::string_view synthKindName(SynthKind kind)
{
    return kind == SynthKind::Velmora ? "velmora" : "fluidsynth";
}

std::optional<SynthKind> synthFromEnvironment()
{
    const char* named = std::getenv("VELMORA_SYNTH");
    if (!named || !*named)
        return std::nullopt;
    if (const auto kind = synthKindNamed(named))
        return kind;
    throw EngineError(std::string("VELMORA_SYNTH: unknown synthesizer \"") + named + "\" (velmora or fluidsynth)");
}

std::string synthUnavailable(SynthKind kind)
{
    return kind == SynthKind::FluidSynth ? fluidSynthUnavailable() : std::string();
}

int nearestSynthRate(int wanted)
{
    // 192000 gives 96000, 4000 gives 8000, and 44100 stays.
    return std::clamp(wanted, kLowestSynthRate, kHighestSynthRate);
}

}
