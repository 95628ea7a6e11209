#pragma once

// Which MIDI channels of a target's songs get a stem, and what each stem's
// file is called.

#include "render/LoadedSong.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::render {

struct StemChannel {
    int channel = 0;   // 0..15
    std::string name;  // "01-acoustic-grand-piano", "10-drums"
};

// The channels that play a note in `songs` (played one after another, each
// from a General MIDI reset), in channel order, each named by its number
// from 1 and the General MIDI name of the program its first note plays;
// channel 10 plays drums.
std::vector<StemChannel> stemChannels(const std::vector<SongFile>& songs);

// "TARGET.stems", beside the target.
std::filesystem::path stemsFolder(const std::filesystem::path& target);

}
