/*
 * Feeds a whole stream through one libebur128 meter and asks it for the results afterwards. The
 * constructor fixes the rate, the channel count and whether true peak is tracked; each add()
 * carries on from the samples before it, and the two getters read what has accumulated so far.
 */
#include "tests/codec/ReferenceLoudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmora::codec::test {

struct ReferenceLoudness::State {
    ebur128_state* meter;
    ~State() { ebur128_destroy(&meter); }
};

ReferenceLoudness::ReferenceLoudness(int sampleRate, int channels, bool truePeak) : channels_(channels)
{
    // True peak needs oversampling, so the meter does that work only on request.
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                                        EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
    if (meter)
        state_.reset(new State{meter});
    else
        throw std::runtime_error("Cannot measure loudness at " + std::to_string(sampleRate) + " Hz");
}

// Defined here because unique_ptr can delete State only where the type is complete.
ReferenceLoudness::~ReferenceLoudness() = default;

void ReferenceLoudness::add(const float* interleaved, std::size_t frames)
{
    ebur128_add_frames_float(state_->meter, interleaved, frames);
}

double ReferenceLoudness::integratedLufs() const
{
    double lufs = 0;
    // Success alone is not enough: with nothing above the gate the library can succeed and still
    // give an infinite value.
    if (ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return -std::numeric_limits<double>::infinity();
    return lufs;
}

double ReferenceLoudness::truePeakDbtp() const
{
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        double channelPeak = 0;
        if (ebur128_true_peak(state_->meter, static_cast<unsigned>(c), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    // Linear to decibels: a peak of 1.0 gives 0 dBTP, 0.5 about -6.02, and silence minus infinity.
    return 20.0 * std::log10(peak);
}

}
