/*
 * Serves a synthesizer's SoundFont loading through stdio callbacks that share one heap-allocated
 * handle: open creates it, read, seek and tell work on its stream, and close frees it. Reads of
 * two huge pages or more are first offered to OnDemandSamples; if it declines, the buffer gets
 * huge-page advice and the plain read follows.
 */
#include "engine/soundfont/SoundFontReader.h"

#include "engine/FluidSynthLibrary.h"
#include "engine/soundfont/OnDemandSamples.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::engine {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

struct OpenFile {
    FILE* file;
    std::string path;
};

FILE* file(void* handle)
{
    return static_cast<OpenFile*>(handle)->file;
}

void* open(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    return f ? new OpenFile{f, path} : nullptr;
}

// Only whole huge pages inside the buffer are advised: the memory around it
// belongs to others. The advice may be refused; the read goes on anyway.
void adviseHugePages(void* buffer, fluid_long_long_t count)
{
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    // Rounds the start up and the end down: a 4 MiB buffer at 3 MiB runs to 7 MiB, and only 4 to 6
    // MiB is advised.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(count)) & ~(kHugePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

int read(void* buffer, fluid_long_long_t count, void* handle)
{
    // A buffer this long holds at least one whole huge page wherever it starts.
    if (count >= static_cast<fluid_long_long_t>(2 * kHugePage)) {
        auto* open = static_cast<OpenFile*>(handle);
        const off_t at = ::ftello(open->file);
        // An adopted read bypasses fread, so the stream has to be moved past it by hand for the
        // next read to start in the right place.
        if (at >= 0
            && OnDemandSamples::adoptRead(::fileno(open->file), open->path, static_cast<std::uint64_t>(at),
                                          static_cast<std::size_t>(count), buffer))
            return ::fseeko(open->file, at + static_cast<off_t>(count), SEEK_SET) == 0 ? FLUID_OK : FLUID_FAILED;
        adviseHugePages(buffer, count);
    }
    return std::fread(buffer, static_cast<std::size_t>(count), 1, file(handle)) == 1 ? FLUID_OK : FLUID_FAILED;
}

int seek(void* handle, fluid_long_long_t offset, int origin)
{
    return ::fseeko(file(handle), static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t tell(void* handle)
{
    return ::ftello(file(handle));
}

int close(void* handle)
{
    auto* open = static_cast<OpenFile*>(handle);
    // fclose gives up the stream even when it fails, so the handle is deleted either way.
    const int result = std::fclose(open->file) == 0 ? FLUID_OK : FLUID_FAILED;
    delete open;
    return result;
}

}

void useSoundFontReader(fluid_synth_t* synth, fluid_settings_t* settings)
{
    const FluidSynthLibrary& lib = fluidSynth();
    fluid_sfloader_t* loader = lib.new_fluid_defsfloader(settings);
    if (!loader)
        return;  // FluidSynth's own loader still reads the file
    lib.fluid_sfloader_set_callbacks(loader, open, read, seek, tell, close);
    // Tried before the loader the synthesizer came with; owned by it.
    lib.fluid_synth_add_sfloader(synth, loader);
}

}
