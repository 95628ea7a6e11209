#include "engine/soundfont/SoundFontSearch.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace velmora::engine {

std::vector<std::filesystem::path> soundFontSearchPath(const std::filesystem::path& sounds)
{
    // The full General MIDI sets come before the system's default, which a
    // system gets from whatever package brought one first: libfluidsynth3
    // alone pulls in TimGM6mb, a 6 MB set that stands in for the full ones
    // only where none is installed.
    return {sounds / "sf2/FluidR3_GM.sf2", sounds / "sf3/MuseScore_General.sf3", sounds / "sf2/default-GM.sf2",
            sounds / "sf2/TimGM6mb.sf2"};
}

std::vector<std::filesystem::path> installedSoundFonts(const std::filesystem::path& sounds)
{
    // default-GM.sf2 is a link to one of the others: each file once, at its
    // first place, under its own name (the one a user recognises).
    std::vector<std::filesystem::path> found;
    std::vector<std::filesystem::path> files;
    for (const auto& path : soundFontSearchPath(sounds)) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            continue;
        auto file = std::filesystem::canonical(path, ec);
        if (ec)
            file = path;
        const auto same = std::find(files.begin(), files.end(), file);
        if (same == files.end()) {
            files.push_back(file);
            found.push_back(path);
        } else if (!std::filesystem::is_symlink(path, ec)) {
            found[same - files.begin()] = path;
        }
    }
    return found;
}

std::vector<std::filesystem::path> soundFontCandidates(const std::filesystem::path& chosen)
{
    if (!chosen.empty())
        return {chosen};
    const char* named = std::getenv("VELMORA_SOUNDFONT");
    if (named && *named)
        return {std::filesystem::path(named)};
    return installedSoundFonts();
}

}
