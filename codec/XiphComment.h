#pragma once

// The Vorbis comment that FLAC, Ogg Vorbis and Ogg Opus files carry: the
// encoder's vendor string, TITLE, COPYRIGHT and, for a file that joins
// several songs, the chapters as players of these files read them
// (CHAPTER001=00:01:02.345, CHAPTER001NAME=the song's title).

#include "codec/TagContents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::codec {

// The numbering has three digits.
inline constexpr std::size_t kMaxXiphChapters = 999;

// The comment block as TagLib renders it (vendor, then the fields), with
// the framing bit Vorbis wants after it when `framingBit`. It holds at most
// `maxBytes` bytes: an Ogg header that has to fit on one page leaves out the
// last chapters that would not fit, and chapters past kMaxXiphChapters.
// The length is not written: these containers give it exactly. Pure.
std::vector<std::uint8_t> renderXiphComment(const TagContents& contents, const std::string& vendor, bool framingBit,
                                            std::size_t maxBytes = SIZE_MAX);

// "HH:MM:SS.mmm", the chapter time format.
std::string chapterTime(std::uint32_t ms);

}
