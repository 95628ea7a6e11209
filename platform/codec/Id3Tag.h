#pragma once

// The ID3v2.4 tag put in front of every MP3 the program saves: title,
// copyright, length and encoder, and for a file that joins several songs one
// chapter per song (CHAP frames under a CTOC), so players can jump between
// the songs.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::codec {

struct Id3Chapter {
    std::string title;  // UTF-8
    std::uint32_t startMs = 0;
    std::uint32_t endMs = 0;
};

struct Id3Contents {
    std::string title;      // UTF-8; no frame when empty
    std::string copyright;  // UTF-8; no frame when empty
    std::int64_t lengthMs = 0;
    std::string encoder;
    std::vector<Id3Chapter> chapters;  // in play order; none: no CTOC
};

// The whole tag, header and padding included, ready to go before the first
// MPEG frame. Text is written as UTF-8, as version 2.4 allows. Pure.
std::vector<std::uint8_t> renderId3Tag(const Id3Contents& contents);

}
