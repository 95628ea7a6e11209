#pragma once

// The synthesizer's reverb: a feedback delay network of eight lines mixed by
// an orthogonal (Hadamard) matrix, each line with a one-pole low-pass for
// damping and a gain that sets the decay time. Its controls are the
// familiar four of SoundFont synthesizers (room size, damping, width, level)
// and their defaults; room size and damping are mapped onto decay times
// and a damping filter measured to sound like the reference synthesizer's
// reverb (see tests/engine/synth/effects/).
//
// All of it is single precision, summed in a fixed order, with nothing
// allocated, locked or left to the processor's denormal mode in process():
// the same send gives the same bytes on every run and machine.
//
// How a synthesizer uses it (the Chorus the same way): one Reverb per
// effects unit (the mix's, and one for each channel stem), made with the
// output's rate. For each block between two events, every voice adds its
// signal times its reverb send into a zeroed interleaved stereo send
// buffer, unpanned and the same in both channels (the reference's effects
// hear each voice before its pan); then process(send, mix, frames) adds the
// wet sound into the mix. A settings change (GS/XG effect messages, the
// program's --reverb level) is a call between two blocks.

#include "engine/synth/effects/StereoRows.h"

#include <array>
#include <vector>

namespace velmora::synth {

struct ReverbSettings {
    double roomSize = 0.2;  // 0 to 1: a longer decay the higher it is
    double damping = 0.0;   // 0 to 1: how much faster the highs decay
    double width = 0.5;     // 0 to 100: 0 mono, 1 uncorrelated sides, above 1 wider still
    double level = 0.9;     // 0 to 1: the wet signal's amplitude
    friend bool operator==(const ReverbSettings&, const ReverbSettings&) = default;
};

class Reverb {
public:
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 96000;

    // A silent reverb for `sampleRate` (clamped to 8000-96000 Hz); every
    // buffer is allocated here. Settings out of range are clamped.
    explicit Reverb(int sampleRate, const ReverbSettings& settings = {});

    // New settings take effect from the next process() call, reached over
    // 10 ms so that a change never clicks.
    void setSettings(const ReverbSettings& settings);
    void setLevel(double level);
    const ReverbSettings& settings() const { return settings_; }

    // Reads `frames` interleaved stereo frames of what the voices send to
    // the reverb (it hears the mean of the two channels, as a mono bus) and
    // ADDS the wet stereo signal to `out`. Render thread only; never
    // allocates. `send` and `out` may be the same buffer. Once the tail has
    // died away to exact zeros, a silent send costs next to nothing and
    // leaves `out` as it was.
    void process(const float* send, float* out, int frames);
    // The same with each side in a row of its own.
    void process(const float* sendLeft, const float* sendRight, float* outLeft, float* outRight, int frames);

    // Silences the tail at once (settings stay).
    void reset();

    int sampleRate() const { return sampleRate_; }

private:
    static constexpr int kLines = 8;
    // The longest line, in frames.
    static constexpr int kMaxLength = 4903;
    // What changes smoothly when the settings change: each line's gain, then
    // the damping low-pass's pole, then the two gains of the width matrix.
    static constexpr int kDamping = kLines, kWetDirect = kLines + 1, kWetCross = kLines + 2;
    using Coefficients = std::array<float, kLines + 3>;

    Coefficients coefficientsFor(const ReverbSettings& settings) const;
    void process(StereoRows<const float> send, StereoRows<float> out, int frames);
    template <bool Ramping>
    void run(StereoRows<const float> send, StereoRows<float> out, int frames);

    int sampleRate_;
    ReverbSettings settings_;
    // Every line's samples in one buffer: line i at [offset_[i], offset_[i] + length_[i]).
    std::vector<float> buffer_;
    std::array<int, kLines> offset_{}, length_{}, position_{};
    std::array<float, kLines> lowPass_{};
    Coefficients current_{}, target_{}, step_{};
    int rampFrames_;
    int rampLeft_ = 0;

    // Whether every line holds nothing but zeros and the low-passes are
    // still: then a silent send adds nothing and only the lines move on.
    bool silent() const;
    // Whether every frame of `send` would enter the lines as an exact zero.
    static bool quiet(StereoRows<const float> send, int frames);
    // Frames in a row that wrote exact zeros into every line (at most the
    // longest line's length: then every line is empty).
    int zeroFrames_ = kMaxLength;
};

}
