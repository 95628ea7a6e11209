#include "engine/synth/effects/Reverb.h"

#include "engine/synth/effects/Flush.h"

#include <algorithm>
#include <cmath>

namespace velmora::synth {

namespace {

// The lines' lengths in frames: primes spread geometrically over 59 to
// 111 ms at 44.1 kHz, so that the first echoes arrive when the reference's
// do and no two lines share a period. Like the reference's, they stay the
// same number of frames at every rate.
constexpr std::array<int, 8> kLengths = {2617, 2879, 3137, 3433, 3761, 4099, 4481, 4903};

// The reference at other rates, measured at room size 0.2: its decay time
// and its wet energy over those at 44.1 kHz, for 8000, 22050, 44100, 48000
// and 96000 Hz.
constexpr int kRatePoints = 5;
constexpr double kRates[kRatePoints] = {8000, 22050, 44100, 48000, 96000};
constexpr double kRateDecay[kRatePoints] = {2.311, 1.2206, 1, 0.9822, 0.9391};
constexpr double kRateEnergy[kRatePoints] = {0.1452, 0.3686, 1, 1.131, 2.815};

// A figure of `table` at `sampleRate`, interpolated in log rate and log value.
double atRate(const double (&table)[kRatePoints], int sampleRate)
{
    const double r = std::log(static_cast<double>(sampleRate));
    int i = 0;
    while (i < kRatePoints - 2 && r > std::log(kRates[i + 1]))
        ++i;
    const double t = std::clamp((r - std::log(kRates[i])) / (std::log(kRates[i + 1]) - std::log(kRates[i])), 0.0, 1.0);
    return std::exp(std::log(table[i]) * (1 - t) + std::log(table[i + 1]) * t);
}

// Measured from the reference synthesizer's reverb (see the measuring tool
// in tests/engine/synth/effects/): for room sizes 0, 0.1, ... 1 at damping
// 0, width 0.5 and level 0.9, the decay time T20 in seconds and the wet
// energy of both channels over the energy of an impulse sent.
constexpr int kTablePoints = 11;
constexpr double kDecayTable[kTablePoints] = {0.6782, 0.8182, 0.9733, 1.1653, 1.4144, 1.7275,
                                              2.1566, 2.7908, 3.8558, 6.0101, 12.5332};
constexpr double kEnergyTable[kTablePoints] = {0.4087, 0.5583, 0.7461, 0.9850, 1.2958, 1.7132,
                                               2.3002, 3.1835, 4.6620, 7.6401, 16.7214};

double interpolate(const double (&table)[kTablePoints], double roomSize, bool logarithmic)
{
    const double at = std::clamp(roomSize, 0.0, 1.0) * (kTablePoints - 1);
    const int i = std::min(static_cast<int>(at), kTablePoints - 2);
    const double t = at - i;
    if (logarithmic)
        return std::exp(std::log(table[i]) * (1 - t) + std::log(table[i + 1]) * t);
    return table[i] * (1 - t) + table[i + 1] * t;
}

// The reference's width: its sides correlate as (1 - w^2) / (1 + w^2), and
// its loudness grows with w as (1 + w^2) / (1 + kWidthLoudness w)^2.
constexpr double kWidthLoudness = 0.21;
constexpr double kDefaultWidth = 0.5;
constexpr double kDefaultLevel = 0.9;

// The damping low-pass's pole at damping 1, chosen so that each octave's
// decay shortens as the reference's does.
constexpr double kFullDamping = 0.75;
constexpr double kDampingLoss = 13;

// The reference's wet energy over ours before this correction, measured for
// damping 0, 0.25, ... 1 (averaged over room sizes): it depends on damping
// in its own way.
constexpr double kDampingEnergyFit[5] = {1.045, 1.31, 1.296, 1.093, 0.82};

double dampingEnergyFit(double damping)
{
    const double at = std::clamp(damping, 0.0, 1.0) * 4;
    const int i = std::min(static_cast<int>(at), 3);
    const double t = at - i;
    return kDampingEnergyFit[i] * (1 - t) + kDampingEnergyFit[i + 1] * t;
}

// Settings changes are reached over this long.
constexpr double kRampSeconds = 0.010;

}

Reverb::Reverb(int sampleRate, const ReverbSettings& settings)
    : sampleRate_(std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate))
    , rampFrames_(std::max(1, static_cast<int>(kRampSeconds * sampleRate_)))
{
    int total = 0;
    for (int i = 0; i < kLines; ++i) {
        length_[i] = kLengths[i];
        offset_[i] = total;
        total += length_[i];
    }
    buffer_.assign(static_cast<std::size_t>(total), 0.0f);
    setSettings(settings);
    current_ = target_;
    rampLeft_ = 0;
}

void Reverb::setSettings(const ReverbSettings& settings)
{
    settings_.roomSize = std::clamp(settings.roomSize, 0.0, 1.0);
    settings_.damping = std::clamp(settings.damping, 0.0, 1.0);
    settings_.width = std::clamp(settings.width, 0.0, 100.0);
    settings_.level = std::clamp(settings.level, 0.0, 1.0);
    const Coefficients target = coefficientsFor(settings_);
    if (target == target_)
        return;  // the same again: a ramp under way goes on
    target_ = target;
    for (std::size_t k = 0; k < target_.size(); ++k)
        step_[k] = (target_[k] - current_[k]) / static_cast<float>(rampFrames_);
    rampLeft_ = rampFrames_;
}

void Reverb::setLevel(double level)
{
    ReverbSettings s = settings_;
    s.level = level;
    setSettings(s);
}

Reverb::Coefficients Reverb::coefficientsFor(const ReverbSettings& s) const
{
    Coefficients c{};
    const double decay = interpolate(kDecayTable, s.roomSize, true) * atRate(kRateDecay, sampleRate_);
    // A line of n frames loses 60 dB in `decay` seconds: its gain per pass.
    // Damping near 1 also shortens the lowest octaves' decay, as the
    // reference's does, by up to kDampingLoss dB a second. The energy of
    // the undamped tail is about the sum of the lines' 1 / (1 - g^2), which
    // the output gain scales to the reference's.
    const double lossPerSecond = 60 / decay + kDampingLoss * std::pow(s.damping, 6);
    double tail = 0;
    for (int i = 0; i < kLines; ++i) {
        const double g = std::pow(10.0, -lossPerSecond * length_[i] / (20.0 * sampleRate_));
        c[i] = static_cast<float>(g);
        tail += 1 / (1 - g * g);
    }
    c[kDamping] = static_cast<float>(kFullDamping * s.damping);
    auto widthLoudness = [](double w) { return (1 + w * w) / ((1 + kWidthLoudness * w) * (1 + kWidthLoudness * w)); };
    const double energy = interpolate(kEnergyTable, s.roomSize, false) * atRate(kRateEnergy, sampleRate_);
    const double scale = s.level / kDefaultLevel
        * std::sqrt(energy * dampingEnergyFit(s.damping) / (tail * widthLoudness(kDefaultWidth)));
    const double w = s.width;
    c[kWetDirect] = static_cast<float>(scale * (1 + w) / (2 * (1 + kWidthLoudness * w)));
    c[kWetCross] = static_cast<float>(scale * (1 - w) / (2 * (1 + kWidthLoudness * w)));
    return c;
}

void Reverb::reset()
{
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    lowPass_.fill(0.0f);
    position_.fill(0);
}

void Reverb::process(const float* send, float* out, int frames)
{
    while (frames > 0 && rampLeft_ > 0) {
        const int n = std::min(frames, rampLeft_);
        run<true>(send, out, n);
        send += 2 * n;
        out += 2 * n;
        frames -= n;
    }
    if (frames > 0)
        run<false>(send, out, frames);
}

template <bool Ramping>
void Reverb::run(const float* send, float* out, int frames)
{
    // 1 / sqrt(8): the Hadamard matrix's scale, which keeps it lossless.
    constexpr float kMix = 0.35355339f;
    // The send enters every line, with signs that the matrix spreads over
    // half of the lines at the next pass. At low frequencies, where the
    // lines' echoes overlap, all of one sign would gather in one line and
    // ring on: measured, the lowest octave then decays twice as slowly as
    // the reference's at room size 0.
    constexpr float kInputSigns[kLines] = {1, -1, -1, -1, -1, -1, -1, 1};
    Coefficients c = current_;
    float* const buffer = buffer_.data();
    for (int n = 0; n < frames; ++n) {
        if constexpr (Ramping) {
            for (std::size_t k = 0; k < c.size(); ++k)
                c[k] += step_[k];
            if (--rampLeft_ == 0)
                c = target_;
        }
        const float in = 0.5f * (send[2 * n] + send[2 * n + 1]);
        float x[kLines], y[kLines];
        for (int i = 0; i < kLines; ++i) {
            const float read = buffer[offset_[i] + position_[i]];
            const float lowPass = flushed(read + c[kDamping] * (lowPass_[i] - read));
            lowPass_[i] = lowPass;
            x[i] = 0.5f * (read + lowPass);
            y[i] = c[i] * lowPass;
        }
        // Two orthogonal mixes of the lines' outputs for the two sides (the
        // first echoes undamped, as the reference's are), then the width
        // matrix between them.
        const float left = ((x[0] - x[1]) + (x[2] - x[3])) + ((x[4] - x[5]) + (x[6] - x[7]));
        const float right = ((x[0] + x[1]) - (x[2] + x[3])) + ((x[4] + x[5]) - (x[6] + x[7]));
        out[2 * n] += c[kWetDirect] * left + c[kWetCross] * right;
        out[2 * n + 1] += c[kWetCross] * left + c[kWetDirect] * right;

        // The fast Walsh-Hadamard transform of the eight lines.
        for (int span = 1; span < kLines; span *= 2)
            for (int i = 0; i < kLines; i += 2 * span)
                for (int j = i; j < i + span; ++j) {
                    const float a = y[j], b = y[j + span];
                    y[j] = a + b;
                    y[j + span] = a - b;
                }
        for (int i = 0; i < kLines; ++i) {
            buffer[offset_[i] + position_[i]] = flushed(kMix * y[i] + kInputSigns[i] * in);
            if (++position_[i] == length_[i])
                position_[i] = 0;
        }
    }
    current_ = c;
}

}
