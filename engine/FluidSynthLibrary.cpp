/*
 * Opens the FluidSynth shared library at run time and fills a table of function pointers from it.
 * load() turns each failure into a message instead of throwing, and loaded() keeps the outcome,
 * good or bad, for the life of the process, so a failed load is not tried again. The public
 * functions all read that one outcome: as an exception, a symbol lookup or plain text.
 */
#include "engine/FluidSynthLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "engine/EngineError.h"

namespace velmora::engine {

namespace {

// What a user without FluidSynth can do instead, in both front ends.
constexpr const char* kInstead = "or use Velmora's own synthesizer: --synth velmora (VELMORA_SYNTH=velmora for "
                                 "the window)";

struct Loaded {
    FluidSynthLibrary library;
    std::string failure;  // empty when the library is there
};

Loaded load()
{
    const char* named = std::getenv("VELMORA_FLUIDSYNTH_LIBRARY");
    // A variable that is set but empty counts as unset.
    const std::string file = named && *named ? named : kFluidSynthLibraryName;
    const std::string what = "FluidSynth (" + file + ")";
    Loaded loaded;
    // Its own symbols stay its own: nothing else in the process links them.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        const std::string why = error ? error : "unknown error";
        if (why.find("No such file") != std::string::npos)
            loaded.failure = what + " is not installed: install libfluidsynth3, " + kInstead;
        else
            loaded.failure = what + " cannot be loaded (" + why + "): reinstall libfluidsynth3, " + kInstead;
        return loaded;
    }
    FluidSynthLibrary& table = loaded.library;
    table.handle = handle;
    std::string missing;
// Expanded once for each function in the header's list; only the first missing name is kept for
// the message.
#define VELMORA_FLUIDSYNTH_LOOKUP(name)                                                                                \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handle, #name));                                       \
    if (!table.name && missing.empty())                                                                                \
        missing = #name;
    VELMORA_FLUIDSYNTH_FUNCTIONS(VELMORA_FLUIDSYNTH_LOOKUP)
#undef VELMORA_FLUIDSYNTH_LOOKUP
    if (!missing.empty()) {
        // Kept open: a library is never unloaded once its code may have run.
        loaded.library = {};
        // Emptying the table also dropped its handle, so fluidSynthSymbol() returns null after
        // this failure.
        loaded.failure = what + " lacks " + missing + ", which FluidSynth 2.2 and later have: install a newer "
            + "libfluidsynth3, " + kInstead;
    }
    return loaded;
}

const Loaded& loaded()
{
    // Initialization of a local static runs once, and threads arriving meanwhile wait for it.
    static const Loaded instance = load();
    return instance;
}

}

const FluidSynthLibrary& fluidSynth()
{
    const Loaded& l = loaded();
    if (!l.failure.empty())
        throw EngineError(l.failure);
    return l.library;
}

void* fluidSynthSymbol(const char* name)
{
    const Loaded& l = loaded();
    return l.library.handle ? ::dlsym(l.library.handle, name) : nullptr;
}

std::string fluidSynthUnavailable()
{
    return loaded().failure;
}

}
