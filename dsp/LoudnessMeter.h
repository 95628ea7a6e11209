#pragma once

// Integrated loudness (ITU-R BS.1770 K-weighting, EBU R128 gating) of a
// mono or stereo stream: libebur128's figure to within a millionth of an LU
// (the same filter and gates), at a fraction of its cost. The K-weighting
// runs both channels side by side in one vector register (a plain C++ path,
// which the VELMORA_PORTABLE build forces, gives the same figures), and
// each 100 ms of squares is summed once and shared by the four 400 ms
// blocks that hold it.

#include <cstddef>
#include <vector>

namespace velmora::dsp {

class LoudnessMeter {
public:
    // Throws std::invalid_argument outside 1-2 channels or 16 Hz-1 MHz.
    LoudnessMeter(int sampleRate, int channels);

    // Interleaved frames of the meter's channel count.
    void add(const float* interleaved, std::size_t frames);

    // LUFS; minus infinity for a stream too short or too quiet to gate.
    double integratedLufs() const;

private:
    void filterMono(const float* samples, std::size_t frames);
    void filterStereo(const float* interleaved, std::size_t frames);
    void closeSubBlock();

    int channels;
    std::size_t framesPer100ms;
    // The pre-filter (high shelf) and the RLB high-pass as one 4th-order
    // filter, direct form II, with one state per channel.
    double b[5];
    double a[5];
    double state[2][4] = {};
    // Squares of the K-weighted samples so far in the current 100 ms, per
    // channel, and the last four 100 ms sums (a 400 ms block).
    double squares[2] = {};
    std::size_t framesInSubBlock = 0;
    double recent[4] = {};
    std::size_t subBlocks = 0;
    // Mean square of every 400 ms block above the absolute gate.
    std::vector<double> blocks;
};

}
