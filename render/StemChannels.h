#pragma once

// Which MIDI channels of a target's songs get a stem, and what each stem's
// file is called.

#include "render/CompanionFiles.h"
#include "render/LoadedSong.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::render {

struct StemChannel {
    int channel = 0;   // 0..15
    std::string name;  // "01-acoustic-grand-piano", "10-drums"; "S00" numbered
    int program = 0;   // the program its first note plays
};

// The channels that play a note in `songs` (played one after another, each
// from a General MIDI reset), in channel order. By instrument, each is
// named by its number from 1 and the General MIDI name of the program its
// first note plays; channel 10 plays drums.
std::vector<StemChannel> stemChannels(const std::vector<SongFile>& songs, StemNaming naming = StemNaming::ByInstrument);

// "TARGET.stems", beside the target.
std::filesystem::path stemsFolder(const std::filesystem::path& target);

// The folder `files` names for the stems of `target`.
std::filesystem::path stemsFolder(const std::filesystem::path& target, const CompanionFiles& files);

}
