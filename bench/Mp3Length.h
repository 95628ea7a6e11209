#pragma once

#include <filesystem>

namespace velmora::bench {

// Milliseconds of audio in an MP3 file as a gapless player decodes it
// (libmpg123, encoder delay and padding removed). Throws std::runtime_error
// naming the file when it cannot be decoded.
double decodedMp3Ms(const std::filesystem::path& file);

}
