#include "engine/soundfont/QuietLibraryLog.h"

#include <mutex>

#include "engine/FluidSynthLibrary.h"

namespace velmora::engine {

namespace {

// GLib's log, as FluidSynth brings it into the process: found at run time,
// so that the program links no GLib of its own (nor needs it where a
// FluidSynth without it is installed).
using LogHandler = void (*)(const char* domain, int level, const char* message, void* data);
using SetDefaultHandler = LogHandler (*)(LogHandler handler, void* data);

thread_local int quietOnThisThread = 0;
LogHandler previousHandler = nullptr;

void handle(const char* domain, int level, const char* message, void* data)
{
    if (quietOnThisThread == 0 && previousHandler)
        previousHandler(domain, level, message, data);
}

}

QuietLibraryLog::QuietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // GLib's default handler serves every domain without a handler of
        // its own, libinstpatch's (none) among them. The data pointer given
        // here is GLib's default handler's, which takes none.
        if (auto set = reinterpret_cast<SetDefaultHandler>(fluidSynthSymbol("g_log_set_default_handler")))
            previousHandler = set(handle, nullptr);
        // FluidSynth's own messages say what the EngineError says better.
        const FluidSynthLibrary& lib = fluidSynth();
        for (int fluidLevel : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            lib.fluid_set_log_function(fluidLevel, nullptr, nullptr);
    });
    ++quietOnThisThread;
}

QuietLibraryLog::~QuietLibraryLog()
{
    --quietOnThisThread;
}

}
