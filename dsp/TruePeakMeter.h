#pragma once

// True peak (ITU-R BS.1770: the signal oversampled 4x below 96 kHz, 2x below
// 192 kHz) of a stream, the same figure to the bit as libebur128 gives with
// the same 49-tap interpolator, at a fraction of its cost: a stretch of
// frames whose loudest sample, times the interpolator's largest gain, stays
// under the peak found so far cannot raise it and is not interpolated.

#include <cstddef>
#include <vector>

namespace velmora::dsp {

class TruePeakMeter {
public:
    TruePeakMeter(int sampleRate, int channels);

    // Interleaved frames of the meter's channel count.
    void add(const float* interleaved, std::size_t frames);

    // dBTP over all channels (minus infinity for silence).
    double truePeakDbtp() const;

private:
    struct Tap {
        int delay;  // frames back from the newest
        double coefficient;
    };

    void interpolate(const float* history, std::size_t first, std::size_t end);

    int channels_;
    int factor_;          // 1: no oversampling, the sample peak is the true peak
    int delay_ = 0;       // frames of history a phase reaches back over
    double maxGain_ = 0;  // largest sum of |coefficient| over a phase
    std::vector<std::vector<Tap>> phases_;
    std::vector<std::vector<float>> history_;  // per channel: delay_ - 1 frames, then the newest chunk
    double peak_ = 0;
};

}
