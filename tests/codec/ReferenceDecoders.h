#pragma once

// Test helpers: decode a saved FLAC, Opus or Vorbis file with the codec's
// own command-line decoder (flac, opusdec, oggdec), as its makers ship it,
// and any saved file with the decoder its codec's makers ship.

#include "codec/WaveFormat.h"
#include "tests/codec/AudioCheck.h"

#include <filesystem>

namespace velmora::codec::test {

// The decoder's output, read back from the WAV file it writes. opusdec
// writes 48 kHz; the others the file's own rate. Fails the current test
// when the decoder reports an error.
Decoded referenceDecode(const std::filesystem::path& file, WaveFormat::Encoding encoding);

// Any file the program writes, as its codec's own decoder gives it: MP3 by
// libmpg123 (gapless), WAV read as it is, the others by referenceDecode.
Decoded decodeFile(const std::filesystem::path& file, WaveFormat::Encoding encoding);

// `flac --test`: every frame's checksum and the whole stream's MD5 check.
bool flacTestPasses(const std::filesystem::path& file);

}
