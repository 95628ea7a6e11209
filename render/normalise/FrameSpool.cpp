/*
 * Converts between frames and bytes around a spool file, so that callers count in frames alone.
 */
#include "render/normalise/FrameSpool.h"

#include "base/FileIo.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora::render {

FrameSpool::FrameSpool(int channels) : channels_(channels), file_(std::filesystem::temp_directory_path())
{ }

void FrameSpool::append(const float* frames, std::size_t count)
{
    file_.append(reinterpret_cast<const std::uint8_t*>(frames),
                 count * static_cast<std::size_t>(channels_) * sizeof(float));
}

void FrameSpool::read(std::uint64_t first, std::size_t count, float* out) const
{
    // In stereo a frame takes 8 bytes, so frame 1000 starts at byte 8000.
    const std::size_t frameBytes = static_cast<std::size_t>(channels_) * sizeof(float);
    // A positive result is a system error number; another nonzero one means the file ended before
    // the range did.
    const int error = base::readAllAt(file_.fd(), first * frameBytes, out, count * frameBytes);
    if (error != 0)
        throw std::runtime_error(std::string("Cannot read back the recording: ")
                                 + (error > 0 ? std::strerror(error) : "unexpected end"));
}

}
