#pragma once

#include <filesystem>

namespace velmora::convert {

struct LoudnessFigures {
    double integratedLufs; // minus infinity when too short or too quiet
    double truePeakDbtp;
};

// Decodes the MP3 in `fd`, from its start, as a player does (gapless) and
// measures it; the descriptor stays open. Throws codec::DecodeError naming
// `name` when it cannot be decoded.
LoudnessFigures measureMp3(int fd, const std::filesystem::path& name);

}
