#pragma once

// The tags of a file made of one or more songs, from where each starts.

#include "codec/TagContents.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::codec {

struct SongStart {
    std::int64_t frame = 0;  // frames recorded before it
    std::string title;
    std::string copyright;
};

// Title and copyright of the whole file (`frames` long at `rate`): one
// song's own, or for a joined file its name and every distinct notice,
// with a chapter per song.
TagContents songTags(const std::vector<SongStart>& songs, std::int64_t frames, int rate,
                     const std::filesystem::path& target);

}
