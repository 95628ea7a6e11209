#pragma once

// What a saved file says about itself, whatever its container: the title,
// the copyright notice, the length and, for a file that joins several
// songs, one chapter per song. Each container renders it its own way
// (Id3Tag, XiphComment, WaveTags).

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::codec {

struct Chapter {
    std::string title;  // UTF-8
    std::uint32_t startMs = 0;
    std::uint32_t endMs = 0;
};

struct TagContents {
    std::string title;      // UTF-8; left out when empty
    std::string copyright;  // UTF-8; left out when empty
    std::int64_t lengthMs = 0;
    std::string encoder;            // the encoder's name, where the container names it
    std::vector<Chapter> chapters;  // in play order; none for a single song
};

}
