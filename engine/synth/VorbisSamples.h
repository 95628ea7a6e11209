#pragma once

// SF3 samples: each one an Ogg Vorbis stream inside the sample data.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::synth {

// The stream's first channel as float frames. Throws std::runtime_error
// saying why the stream cannot be decoded.
std::vector<float> decodeVorbis(const std::uint8_t* data, std::size_t size);

}
