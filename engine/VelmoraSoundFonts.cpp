/*
 * Keeps parsed SoundFonts in one process-wide map by path and hands out shared pointers to them.
 * Each request reads the file's size and time, then, under the lock, drops unused fonts of other
 * paths and returns the stored font if both still match, or else parses the file and replaces the
 * entry.
 */
#include "engine/VelmoraSoundFonts.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "engine/EngineError.h"
#include "engine/synth/SoundFont.h"

namespace velmora::engine {

namespace {

struct Loaded {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    std::shared_ptr<const synth::SoundFont> font;
};

struct Pool {
    // Held while a file loads too: workers that want the same file at once
    // wait for its one load instead of each parsing it.
    std::mutex mutex;
    std::map<std::filesystem::path, Loaded> fonts;
};

Pool& pool()
{
    static Pool p;
    return p;
}

}

std::shared_ptr<const synth::SoundFont> velmoraSoundFont(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, ec);
    Pool& p = pool();
    std::shared_ptr<const synth::SoundFont> dropped;  // freed after the lock is released
    std::lock_guard lock(p.mutex);
    for (auto it = p.fonts.begin(); it != p.fonts.end();) {
        // A count of 1 means that only the map still holds the font.
        if (it->first != path && it->second.font.use_count() == 1) {
            dropped = std::move(it->second.font);
            it = p.fonts.erase(it);
        } else {
            ++it;
        }
    }
    if (auto it = p.fonts.find(path); it != p.fonts.end() && !ec && it->second.size == size && it->second.time == time)
        return it->second.font;
    try {
        Loaded loaded{size, time, synth::SoundFont::load(path)};
        // Copied before the move below empties `loaded`. A load that throws leaves the old entry
        // in place, and holders of a replaced font keep theirs alive.
        auto font = loaded.font;
        p.fonts[path] = std::move(loaded);
        return font;
    } catch (const synth::SoundFontError& error) {
        throw EngineError(error.what());
    } catch (const std::bad_alloc&) {
        throw EngineError("Cannot load the SoundFont " + path.string() + ": out of memory");
    }
}

}
