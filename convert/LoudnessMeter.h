#pragma once

// Integrated loudness (ITU-R BS.1770 with EBU R128 gating) and true peak of
// a stream, as libebur128 measures them.

#include <cstddef>
#include <memory>

namespace velmora::convert {

class LoudnessMeter {
public:
    // Throws std::runtime_error when libebur128 refuses the format.
    LoudnessMeter(int sampleRate, int channels, bool truePeak);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved frames of the meter's channel count.
    void add(const float* interleaved, std::size_t frames);

    // LUFS; minus infinity for a stream too short or too quiet to gate.
    double integratedLufs() const;
    // dBTP over all channels; only when built with truePeak.
    double truePeakDbtp() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
};

}
