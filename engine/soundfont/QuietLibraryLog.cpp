#include "engine/soundfont/QuietLibraryLog.h"

#include <fluidsynth.h>
#include <glib.h>

#include <mutex>

namespace velmora::engine {

namespace {

thread_local int quietOnThisThread = 0;
GLogFunc previousHandler = nullptr;
gpointer previousData = nullptr;

void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (quietOnThisThread > 0)
        return;
    if (previousHandler)
        previousHandler(domain, level, message, previousData);
    else
        g_log_default_handler(domain, level, message, nullptr);
}

}

QuietLibraryLog::QuietLibraryLog()
{
    // GLib's default handler serves every domain without one of its own,
    // libinstpatch's (none) among them.
    static std::once_flag once;
    std::call_once(once, [] {
        previousHandler = g_log_set_default_handler(handle, nullptr);
        // FluidSynth's own messages say what the EngineError says better.
        for (int fluidLevel : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(fluidLevel, nullptr, nullptr);
    });
    ++quietOnThisThread;
}

QuietLibraryLog::~QuietLibraryLog()
{
    --quietOnThisThread;
}

}
