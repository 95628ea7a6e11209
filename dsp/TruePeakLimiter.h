#pragma once

// A look-ahead true-peak limiter. It estimates the peaks between samples by
// 4x oversampling (as ITU-R BS.1770 measures true peak) and lowers the gain
// smoothly before they arrive, so the output stays at or below the ceiling.
// Where no peak comes near the ceiling the gain is exactly 1: the output is
// the input, bit for bit, only delayed by latency() frames.
//
// Not thread-safe; one thread at a time processes. Copyable (a copy carries
// on from the same state), and a copy assignment between limiters of the
// same settings never allocates.

#include "dsp/Lanes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmora::dsp {

class TruePeakLimiter {
public:
    struct Settings {
        double ceilingDbtp = -1.0;
        // How far ahead the gain starts to fall before a peak.
        double lookAheadMs = 2.0;
        // How long the gain stays down after a peak before it returns, so a
        // low note's cycles do not modulate it.
        double holdMs = 20.0;
        // Time constant of the gain's return towards 1 after a peak.
        double releaseMs = 80.0;
    };

    TruePeakLimiter(int sampleRate, int channels, Settings settings);
    TruePeakLimiter(int sampleRate, int channels) : TruePeakLimiter(sampleRate, channels, Settings{}) { }

    // In place: `frames` interleaved frames in, as many out, each output
    // frame being the input from latency() frames earlier (silence at first).
    // With `gains`, the gain each output frame got goes there too (one per
    // frame, 1 where the limiter left it alone), so that the parts of a mix
    // can follow the mix's limiting.
    void process(float* interleaved, std::size_t frames, float* gains = nullptr);

    // Pushes latency() frames of silence through, writing the latency()
    // frames that were still inside to `out` (interleaved), and their gains
    // to `gains` if given: the end of a stream. The limiter then holds only
    // silence.
    void flush(float* out, float* gains = nullptr);

    int latency() const { return latency_; }
    int channels() const { return channels_; }
    double ceiling() const { return ceiling_; }

    // Silence inside, gain 1.
    void reset();

private:
    // Taps of each fractional phase: frames m - kTapsBefore .. m + kTapsAfter
    // give the values at m + 1/4, m + 2/4, m + 3/4.
    static constexpr int kPhases = 4;
    static constexpr int kTapsAfter = 8;
    static constexpr int kTapsBefore = kTapsAfter - 1;
    static constexpr int kTaps = kTapsBefore + 1 + kTapsAfter;

    // A running average over a fixed window that is exactly 1 when every
    // value in it is 1.
    struct Box {
        explicit Box(int length);
        double push(double value);
        std::vector<double> values;
        std::size_t next = 0;
        double sum;
        int belowOne = 0;
    };

    // `ahead`: the `aheadFrames` input frames that follow `frame`.
    // Returns the gain the frame that comes out got.
    double processFrame(float* frame, const float* ahead, std::size_t aheadFrames);
    std::size_t quietFrames(const float* interleaved, std::size_t frames) const;
    void passThrough(float* interleaved, std::size_t frames);
    bool atRest() const;
    bool quietAround(std::int64_t frame) const;
    double requiredGain(std::int64_t frame) const;
    // requiredGain() of frames first .. first + kGroup - 1 into groupGains_,
    // the frames after frame_ read from `ahead`.
    void requireGroup(std::int64_t first, const float* ahead);
    double lookAheadMinimum(double required);
    float inputAt(std::int64_t frame, int channel) const
    {
        return input_[static_cast<std::size_t>(frame & inputMask_) * channels_ + channel];
    }

    // Meters interpolate with filters of their own, which read a few
    // thousandths of a dB apart; the gain aims this far under the ceiling.
    static constexpr double kMeterMarginDb = 0.05;

    int channels_;
    double ceiling_;
    double target_;  // the ceiling less the meter margin
    int window_;     // look-ahead window of the gain, in frames
    int hold_;       // frames the gain stays down after a peak
    int latency_;    // window_ - 1 + kTapsAfter
    double releaseStep_;
    double phaseTaps_[kPhases - 1][kTaps];
    // No value between frames exceeds the largest nearby sample by more.
    double maxOvershoot_ = 1.0;

    // Input history, a power-of-two ring indexed by frame number.
    std::vector<float> input_;
    std::int64_t inputMask_;
    std::int64_t frame_ = 0;  // frames taken in so far
    // Per channel, the newest frame loud enough that a value near it might
    // reach the ceiling: frames with none nearby skip the interpolation.
    static constexpr std::int64_t kNeverLoud = std::numeric_limits<std::int64_t>::min() / 2;
    std::vector<std::int64_t> lastLoud_;

    // Sliding minimum of the required gain over the hold and look-ahead
    // windows: a ring deque of (frame, gain) with increasing gains.
    struct Candidate {
        std::int64_t frame;
        double gain;
    };
    std::vector<Candidate> minima_;
    std::size_t minimaMask_;
    std::size_t minimaHead_ = 0;
    std::size_t minimaSize_ = 0;

    // Required gains worked out a group of frames at a time, side by side:
    // one frame's sums wait on each other, eight frames' do not.
    static constexpr int kGroup = 8;
    double groupGains_[kGroup] = {};
    std::int64_t groupFirst_ = kNeverLoud;  // the frame of groupGains_[0]

    double envelope_ = 1.0;
    Box attack1_;
    Box attack2_;
};

}
