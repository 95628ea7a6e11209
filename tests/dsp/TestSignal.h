#pragma once

// Short synthetic streams for the meters' tests, described by a formula.

#include <cstddef>
#include <functional>
#include <vector>

namespace velmora::convert::test {

struct Signal {
    const char* name;
    int rate;
    int channels;
    double seconds;
    // Sample of channel c at frame n.
    std::function<float(std::size_t n, int c)> sample;
};

// Interleaved frames of the signal.
inline std::vector<float> render(const Signal& signal)
{
    const auto frames = static_cast<std::size_t>(signal.seconds * signal.rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(signal.channels));
    for (std::size_t n = 0; n < frames; ++n)
        for (int c = 0; c < signal.channels; ++c)
            samples[n * static_cast<std::size_t>(signal.channels) + static_cast<std::size_t>(c)] = signal.sample(n, c);
    return samples;
}

}
