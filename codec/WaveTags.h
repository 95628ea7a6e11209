#pragma once

// The tags of a saved WAV file, as chunks that go before its data chunk:
// a LIST/INFO chunk with the title (INAM) and copyright (ICOP), which
// nearly every WAV reader shows, and an "id3 " chunk with the same ID3v2.4
// tag the MP3s carry, since INFO has no chapters: title, copyright, length
// and, for a file that joins several songs, its chapters.

#include "codec/TagContents.h"

#include <cstdint>
#include <vector>

namespace velmora::codec {

// Both chunks, each with its pad byte where its size is odd. Pure.
std::vector<std::uint8_t> renderWaveTagChunks(const TagContents& contents);

}
