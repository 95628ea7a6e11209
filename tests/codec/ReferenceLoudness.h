#pragma once

// Integrated loudness (ITU-R BS.1770 with EBU R128 gating) and true peak of
// a stream, as libebur128 measures them: the reference the program's own
// meters are held to.

#include <cstddef>
#include <memory>

namespace velmora::codec::test {

class ReferenceLoudness {
public:
    // Throws std::runtime_error when libebur128 refuses the format.
    ReferenceLoudness(int sampleRate, int channels, bool truePeak);
    ~ReferenceLoudness();
    ReferenceLoudness(const ReferenceLoudness&) = delete;
    ReferenceLoudness& operator=(const ReferenceLoudness&) = delete;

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
