#pragma once

// Which SoundFont a card plays when none is named, and in what order the
// candidates are tried.

#include <filesystem>
#include <vector>

namespace velmora::engine {

// Where a General MIDI SoundFont is looked for, in order, when none is
// named, in the system's folder of sound sets (`sounds`): the full sets
// (FluidR3, MuseScore General), then the system's default one, then the
// small TimGM6mb.
std::vector<std::filesystem::path> soundFontSearchPath(const std::filesystem::path& sounds = "/usr/share/sounds");

// Those of soundFontSearchPath(sounds) that exist, each file once (the
// system's default is a link to one of the others).
std::vector<std::filesystem::path> installedSoundFonts(const std::filesystem::path& sounds = "/usr/share/sounds");

// The SoundFonts a card tries, in order, for `chosen`: `chosen` alone when
// it is given, else the one the environment variable VELMORA_SOUNDFONT
// names, else installedSoundFonts(). Every card and
// every preload decides by this alone.
std::vector<std::filesystem::path> soundFontCandidates(const std::filesystem::path& chosen = {});

}
