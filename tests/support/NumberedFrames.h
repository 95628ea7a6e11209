#pragma once

#include <cstddef>
#include <vector>

namespace velmora::test {

// Stereo frames `first` .. `first + count - 1`, frame n holding n on the
// left and -n on the right, so that a lost, repeated or misplaced frame
// shows as a wrong number.
inline std::vector<float> numberedFrames(std::size_t first, std::size_t count)
{
    std::vector<float> frames;
    frames.reserve(2 * count);
    for (std::size_t n = first; n < first + count; ++n) {
        frames.push_back(static_cast<float>(n));
        frames.push_back(-static_cast<float>(n));
    }
    return frames;
}

}
