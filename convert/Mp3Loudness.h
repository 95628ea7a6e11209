#pragma once

#include <filesystem>

namespace velmora::convert {

struct LoudnessFigures {
    double integratedLufs; // minus infinity when too short or too quiet
    double truePeakDbtp;
};

// Decodes an MP3 file as a player does (libmpg123, gapless) and measures
// it. Throws std::runtime_error naming the file when it cannot be decoded.
LoudnessFigures measureMp3File(const std::filesystem::path& file);

}
