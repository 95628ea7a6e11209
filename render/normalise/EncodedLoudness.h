#pragma once

#include "codec/WaveFormat.h"

#include <filesystem>

namespace velmora::render {

struct LoudnessFigures {
    double integratedLufs;  // minus infinity when too short or too quiet
    double truePeakDbtp;
};

// Decodes the file in `fd`, in `format`, from its start, as a player does
// (an MP3 gapless by codec::Mp3Decoder; FLAC, WAV, Opus and Vorbis by
// libsndfile) and measures it; the descriptor stays open. Throws
// std::runtime_error (codec::DecodeError for an MP3) naming `name` when it
// cannot be decoded.
LoudnessFigures measureEncoding(int fd, const codec::WaveFormat& format, const std::filesystem::path& name);

}
