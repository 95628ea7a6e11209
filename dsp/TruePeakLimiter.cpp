#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace velmora::dsp {

namespace {

// Zeroth-order modified Bessel function of the first kind (Kaiser window).
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

// Kaiser-windowed sinc reaching `halfWidth` samples either side.
double interpolationTap(double t, double halfWidth)
{
    constexpr double kBeta = 6.0;
    const double u = t / halfWidth;
    if (std::fabs(u) >= 1.0)
        return 0.0;
    const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    return sinc * besselI0(kBeta * std::sqrt(1.0 - u * u)) / besselI0(kBeta);
}

}

TruePeakLimiter::Box::Box(int length) : values(static_cast<std::size_t>(length), 1.0), sum(length)
{ }

double TruePeakLimiter::Box::push(double value)
{
    const double old = values[next];
    belowOne += (value < 1.0) - (old < 1.0);
    values[next] = value;
    next = next + 1 == values.size() ? 0 : next + 1;
    if (belowOne == 0) {
        // Exact again: no rounding left over from the sums of a past peak.
        sum = static_cast<double>(values.size());
        return 1.0;
    }
    sum += value - old;
    return std::min(1.0, sum / static_cast<double>(values.size()));
}

// The gain applied to a frame is a two-stage running average of the envelope
// over the `window_` frames up to it, and each of those envelope values is at
// most the smallest gain required within `window_` frames after it (and
// `hold_` frames before it): so the
// gain never exceeds what the frame itself requires, and the attack is a
// smooth S-curve `window_` frames long.
TruePeakLimiter::TruePeakLimiter(int sampleRate, int channels, Settings settings)
    : channels_(std::max(1, channels))
    , ceiling_(std::pow(10.0, settings.ceilingDbtp / 20.0))
    , target_(std::pow(10.0, (settings.ceilingDbtp - kMeterMarginDb) / 20.0))
    , window_(std::max(2, static_cast<int>(std::lround(settings.lookAheadMs * sampleRate / 1000.0))))
    , hold_(std::max(0, static_cast<int>(std::lround(settings.holdMs * sampleRate / 1000.0))))
    , latency_(window_ - 1 + kTapsAfter)
    , releaseStep_(1.0 - std::exp(-1000.0 / (std::max(1.0, settings.releaseMs) * sampleRate)))
    , attack1_((window_ + 1) / 2)
    , attack2_(window_ + 1 - (window_ + 1) / 2)
{
    for (int p = 1; p < kPhases; ++p) {
        const double fraction = static_cast<double>(p) / kPhases;
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            const double tap = interpolationTap(j - kTapsBefore - fraction, kTapsAfter);
            phaseTaps_[p - 1][j] = tap;
            sum += tap;
        }
        // Unity gain at DC.
        double absSum = 0;
        for (double& tap : phaseTaps_[p - 1]) {
            tap /= sum;
            absSum += std::fabs(tap);
        }
        maxOvershoot_ = std::max(maxOvershoot_, absSum);
    }

    const std::size_t history = std::bit_ceil(static_cast<std::size_t>(latency_ + kTaps + 1));
    input_.assign(history * channels_, 0.0f);
    lastLoud_.assign(channels_, kNeverLoud);
    inputMask_ = static_cast<std::int64_t>(history) - 1;

    const std::size_t candidates = std::bit_ceil(static_cast<std::size_t>(window_ + hold_ + 1));
    minima_.assign(candidates, Candidate{0, 1.0});
    minimaMask_ = candidates - 1;
}

void TruePeakLimiter::reset()
{
    std::fill(input_.begin(), input_.end(), 0.0f);
    frame_ = 0;
    std::fill(lastLoud_.begin(), lastLoud_.end(), kNeverLoud);
    minimaHead_ = minimaSize_ = 0;
    groupFirst_ = kNeverLoud;
    envelope_ = 1.0;
    attack1_ = Box(static_cast<int>(attack1_.values.size()));
    attack2_ = Box(static_cast<int>(attack2_.values.size()));
}

void TruePeakLimiter::process(float* interleaved, std::size_t frames, float* gains)
{
    for (std::size_t i = 0; i < frames;) {
        float* frame = interleaved + i * channels_;
        const std::size_t run = atRest() && quietAround(frame_ - kTapsAfter) ? quietFrames(frame, frames - i) : 0;
        if (run > 0) {
            passThrough(frame, run);
            if (gains)
                std::fill(gains + i, gains + i + run, 1.0f);
            i += run;
        } else {
            const double gain = processFrame(frame, frame + channels_, frames - i - 1);
            if (gains)
                gains[i] = static_cast<float>(gain);
            ++i;
        }
    }
}

void TruePeakLimiter::flush(float* out, float* gains)
{
    std::fill(out, out + static_cast<std::size_t>(latency_) * channels_, 0.0f);
    process(out, static_cast<std::size_t>(latency_), gains);
}

// How many of the frames, from the first, are too quiet for any value near
// them to reach the ceiling.
std::size_t TruePeakLimiter::quietFrames(const float* interleaved, std::size_t frames) const
{
    const std::size_t samples = frames * channels_;
    for (std::size_t i = 0; i < samples; ++i)
        if (std::fabs(static_cast<double>(interleaved[i])) * maxOvershoot_ > target_)
            return i / channels_;
    return frames;
}

// While the gain rests at 1 and no value near the frames needs less, the
// steps of processFrame() come to this: the frames are delayed, the look-ahead
// holds one minimum of 1 and the boxes stay full of 1s.
void TruePeakLimiter::passThrough(float* interleaved, std::size_t frames)
{
    minima_[minimaHead_] = {frame_ + static_cast<std::int64_t>(frames) - 1 - kTapsAfter, 1.0};
    attack1_.next = (attack1_.next + frames) % attack1_.values.size();
    attack2_.next = (attack2_.next + frames) % attack2_.values.size();
    // In pieces that wrap neither end of the ring and are shorter than the
    // distance between the slots stored and those taken out, either way
    // round the ring, so the two never overlap.
    const auto ring = static_cast<std::size_t>(inputMask_) + 1;
    const auto delay = static_cast<std::size_t>(latency_);
    const std::size_t apart = std::min(delay, ring - delay);
    while (frames > 0) {
        const auto in = static_cast<std::size_t>(frame_ & inputMask_);
        const auto out = static_cast<std::size_t>((frame_ - latency_) & inputMask_);
        const std::size_t count = std::min({frames, ring - in, ring - out, apart});
        const std::size_t samples = count * channels_;
        std::copy(interleaved, interleaved + samples, &input_[in * channels_]);
        std::copy(&input_[out * channels_], &input_[out * channels_] + samples, interleaved);
        interleaved += samples;
        frames -= count;
        frame_ += static_cast<std::int64_t>(count);
    }
}

// The largest of the frame's samples and the three values between it and the
// next frame, over all channels, reduced to the gain that brings it to the
// ceiling.
double TruePeakLimiter::requiredGain(std::int64_t frame) const
{
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        if (lastLoud_[c] < frame - kTapsBefore)
            continue;  // no value near this frame can reach the ceiling
        peak = std::max(peak, static_cast<double>(std::fabs(inputAt(frame, c))));
        for (const auto& taps : phaseTaps_) {
            double value = 0;
            for (int j = 0; j < kTaps; ++j)
                value += taps[j] * inputAt(frame - kTapsBefore + j, c);
            peak = std::max(peak, std::fabs(value));
        }
    }
    return peak > target_ ? target_ / peak : 1.0;
}

// The same for kGroup frames, each in a lane of its own: every sum is added
// up in the order requiredGain() adds it, and the largest value does not
// depend on the order it is looked for in, so each gain is requiredGain()'s
// to the bit.
void TruePeakLimiter::requireGroup(std::int64_t first, const float* ahead)
{
    static_assert(kGroup == 8, "two Quads hold the group");
    constexpr int kWindow = kTaps + kGroup - 1;
    double peaks[kGroup] = {};
    const std::int64_t start = first - kTapsBefore;
    for (int c = 0; c < channels_; ++c) {
        double x[kWindow];
        std::uint32_t loud = 0;  // bit j: x[j] is loud
        for (int j = 0; j < kWindow; ++j) {
            const std::int64_t at = start + j;
            const float value =
                at <= frame_ ? inputAt(at, c) : ahead[static_cast<std::size_t>(at - frame_ - 1) * channels_ + c];
            x[j] = value;
            loud |= static_cast<std::uint32_t>(std::fabs(static_cast<double>(value)) * maxOvershoot_ > target_) << j;
        }
        // A frame with no loud sample among its taps skips the channel, as
        // requiredGain() does.
        constexpr std::uint32_t kTapBits = (1u << kTaps) - 1;
        if (loud == 0)
            continue;
        bool counts[kGroup];
        for (int k = 0; k < kGroup; ++k)
            counts[k] = ((loud >> k) & kTapBits) != 0;
        // One sum per phase and half of the group, held apart so that each
        // stays in registers.
        static_assert(kPhases == 4, "three fractional phases");
        Quad quarter[2] = {}, half[2] = {}, threeQuarters[2] = {};
        for (int j = 0; j < kTaps; ++j) {
            const Quad low{x[j], x[j + 1], x[j + 2], x[j + 3]};
            const Quad high{x[j + 4], x[j + 5], x[j + 6], x[j + 7]};
            quarter[0] += low * phaseTaps_[0][j];
            quarter[1] += high * phaseTaps_[0][j];
            half[0] += low * phaseTaps_[1][j];
            half[1] += high * phaseTaps_[1][j];
            threeQuarters[0] += low * phaseTaps_[2][j];
            threeQuarters[1] += high * phaseTaps_[2][j];
        }
        for (int k = 0; k < kGroup; ++k) {
            if (!counts[k])
                continue;
            peaks[k] = std::max(peaks[k], std::fabs(x[k + kTapsBefore]));
            for (const Quad* sum : {quarter, half, threeQuarters})
                peaks[k] = std::max(peaks[k], std::fabs(sum[k / 4][k % 4]));
        }
    }
    for (int k = 0; k < kGroup; ++k)
        groupGains_[k] = peaks[k] > target_ ? target_ / peaks[k] : 1.0;
    groupFirst_ = first;
}

// The gain is 1 and stays 1 while no frame needs less.
bool TruePeakLimiter::atRest() const
{
    return envelope_ == 1.0 && attack1_.belowOne == 0 && attack2_.belowOne == 0 && minimaSize_ == 1
        && minima_[minimaHead_].gain == 1.0;
}

bool TruePeakLimiter::quietAround(std::int64_t frame) const
{
    for (int c = 0; c < channels_; ++c)
        if (lastLoud_[c] >= frame - kTapsBefore)
            return false;
    return true;
}

// Pushes the requirement of the newest analysed frame and returns the
// smallest requirement of the last `window_` + `hold_` frames analysed.
double TruePeakLimiter::lookAheadMinimum(double required)
{
    const std::int64_t newest = frame_ - kTapsAfter;
    while (minimaSize_ > 0 && minima_[(minimaHead_ + minimaSize_ - 1) & minimaMask_].gain >= required)
        --minimaSize_;
    minima_[(minimaHead_ + minimaSize_) & minimaMask_] = {newest, required};
    ++minimaSize_;
    while (minima_[minimaHead_].frame <= newest - window_ - hold_) {
        minimaHead_ = (minimaHead_ + 1) & minimaMask_;
        --minimaSize_;
    }
    return minima_[minimaHead_].gain;
}

double TruePeakLimiter::processFrame(float* frame, const float* ahead, std::size_t aheadFrames)
{
    for (int c = 0; c < channels_; ++c) {
        input_[static_cast<std::size_t>(frame_ & inputMask_) * channels_ + c] = frame[c];
        if (std::fabs(static_cast<double>(frame[c])) * maxOvershoot_ > target_)
            lastLoud_[c] = frame_;
    }

    // Frame frame_ - kTapsAfter now has all the neighbours its values need;
    // with kGroup - 1 frames ahead, so have the frames of its group.
    const std::int64_t analysed = frame_ - kTapsAfter;
    double required;
    if (analysed >= groupFirst_ && analysed < groupFirst_ + kGroup) {
        required = groupGains_[analysed - groupFirst_];
    } else if (aheadFrames >= kGroup - 1) {
        requireGroup(analysed, ahead);
        required = groupGains_[0];
    } else {
        required = requiredGain(analysed);
    }
    const double lowest = lookAheadMinimum(required);
    // The last ten-thousandth of the release is a step nobody hears; taking
    // it ends the release in finite time, after which the gain is exactly 1.
    if (lowest <= envelope_ || lowest - envelope_ < 1e-4)
        envelope_ = lowest;
    else
        envelope_ += (lowest - envelope_) * releaseStep_;
    const double gain = attack2_.push(attack1_.push(envelope_));

    const std::int64_t out = frame_ - latency_;
    for (int c = 0; c < channels_; ++c) {
        const float sample = inputAt(out, c);
        frame[c] = gain == 1.0 ? sample : static_cast<float>(sample * gain);
    }
    ++frame_;
    return gain;
}

}
