#pragma once

// The ID3v2.4 tag put in front of every MP3 the program saves (and into its
// WAV files): title, copyright, length and encoder, and for a file that joins
// several songs one chapter per song (CHAP frames under a CTOC), so players
// can jump between the songs.

#include "codec/TagContents.h"

#include <cstdint>
#include <vector>

namespace velmora::codec {

// The whole tag, header and padding included, ready to go before the first
// MPEG frame (or into a WAV file's "id3 " chunk): TIT2, TCOP, TLEN, TSSE
// (for what is not empty) and, with chapters, a CTOC over CHAP frames.
// Text is written as UTF-8, as version 2.4 allows. Pure.
std::vector<std::uint8_t> renderId3Tag(const TagContents& contents);

}
