#pragma once

// The synthesizer's chorus: a few copies of the send, each delayed by
// between one frame and one frame plus `depth` milliseconds, the delays swept
// by one slow oscillator at evenly spaced phases. Voices take turns on the
// left and right sides (an odd last one on both) and a fixed, very wide
// stereo matrix spreads them, as the reference synthesizer's chorus does:
// its controls, defaults and measured sound are the model (see
// tests/engine/synth/effects/).
//
// Single precision samples and double precision phases, summed in a fixed
// order; nothing allocated, locked or left to the processor's denormal mode
// in process().

#include <array>
#include <vector>

namespace velmora::synth {

enum class ChorusWaveform { Sine, Triangle };

struct ChorusSettings {
    int voices = 3;      // 0 to 99 delayed copies
    double level = 2.0;  // 0 to 10: the wet signal's amplitude (each voice a third of it)
    double speed = 0.3;  // 0.1 to 5 Hz: the sweep's rate
    double depth = 8.0;  // 0 to 256 ms: how far the delays sweep
    ChorusWaveform waveform = ChorusWaveform::Sine;
    friend bool operator==(const ChorusSettings&, const ChorusSettings&) = default;
};

class Chorus {
public:
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 96000;
    static constexpr int kMaxVoices = 99;
    static constexpr double kMaxDepthMs = 256;

    // A silent chorus for `sampleRate` (clamped to 8000-96000 Hz); every
    // buffer is allocated here. Settings out of range are clamped.
    explicit Chorus(int sampleRate, const ChorusSettings& settings = {});

    // New settings take effect from the next process() call: level and
    // depth are reached over 10 ms, a new speed keeps the sweep's phase, and
    // a new voice count or waveform cross-fades over 10 ms.
    void setSettings(const ChorusSettings& settings);
    void setLevel(double level);
    const ChorusSettings& settings() const { return settings_; }

    // Reads `frames` interleaved stereo frames of what the voices send to
    // the chorus (it hears the mean of the two channels, as a mono bus) and
    // ADDS the wet stereo signal to `out`. Render thread only; never
    // allocates. `send` and `out` may be the same buffer.
    void process(const float* send, float* out, int frames);

    // Empties the delay line and restarts the sweep (settings stay).
    void reset();

    int sampleRate() const { return sampleRate_; }

private:
    // What a cross-fade goes from and to.
    struct Shape {
        int voices = 0;
        ChorusWaveform waveform = ChorusWaveform::Sine;
    };
    // The voices' sum for each side, read `depth` frames deep at phase
    // `phase`, with the voices' interpolators' `state`.
    void sides(const Shape& shape, std::array<float, kMaxVoices>& state, double phase, double depth, float& left,
               float& right);
    // The same for a chunk of frames with nothing ramping or fading: the
    // sweep's phase at each frame in `phases`, each frame's sums into
    // `left` and `right`.
    void sidesOfChunk(const double* phases, int frames, float* left, float* right);
    // One frame as sides() makes it while a ramp or a cross-fade is under way.
    void processFrame(const float* send, float* out);
    float gainFor(double level, bool direct) const;
    // Takes `settings` (clamped) and starts the ramps and fades to them.
    void apply(const ChorusSettings& settings);

    int sampleRate_;
    ChorusSettings settings_;
    std::vector<float> line_;  // a power of two long
    int mask_ = 0;
    int write_ = 0;
    double phase_ = 0;  // of the sweep, in cycles
    double phaseStep_ = 0;
    double rotateSin_ = 0, rotateCos_ = 1;  // of one frame's phaseStep_

    // Ramped: the sweep's depth in frames and the stereo matrix's gains.
    double depth_ = 0, depthTarget_ = 0, depthStep_ = 0;
    float direct_ = 0, directTarget_ = 0, directStep_ = 0;
    float cross_ = 0, crossTarget_ = 0, crossStep_ = 0;
    int rampFrames_;
    int rampLeft_ = 0;

    Shape shape_, fadingFrom_;
    int fadeLeft_ = 0;
    // Each voice's all-pass output of the last frame: for shape_ in
    // state_[active_], for fadingFrom_ in the other.
    std::array<std::array<float, kMaxVoices>, 2> state_{};
    int active_ = 0;

    // Whether the line holds nothing but zeros and every voice is still:
    // then a silent chunk adds nothing and only the sweep moves on.
    bool silent() const;
    // Frames in a row written as exact zeros into the line.
    int zeroFrames_ = 0;

    // The steady path's frames at a time and its working rows.
    static constexpr int kChunk = 64;
    std::array<double, kChunk> phases_{};
    std::array<float, kChunk> left_{}, right_{};
    std::array<double, kChunk> sines_{}, cosines_{};
    std::array<std::array<int, kChunk>, kMaxVoices> at_{};
    std::array<std::array<float, kChunk>, kMaxVoices> eta_{};
};

}
