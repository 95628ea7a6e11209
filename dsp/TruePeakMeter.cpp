#include "dsp/TruePeakMeter.h"

#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::dsp {

namespace {

// The interpolator BS.1770 suggests, built as libebur128 builds it so the
// figures agree exactly: a 49-tap windowed sinc, split into one sub-filter
// per phase, coefficients too small to matter left out.
constexpr int kTaps = 49;
constexpr double kAlmostZero = 0.000001;
// Frames judged together: one bound per stretch keeps the skip test cheap.
constexpr std::size_t kStretch = 32;
// The bound is computed in double from rounded coefficients and the result
// is rounded to float as libebur128 rounds it; this covers both.
constexpr double kBoundMargin = 1e-6;

}

TruePeakMeter::TruePeakMeter(int sampleRate, int channels)
    : channels_(channels)
    , factor_(sampleRate < 96000        ? 4
                  : sampleRate < 192000 ? 2
                                        : 1)
    , history_(static_cast<std::size_t>(channels))
{
    if (factor_ == 1)
        return;
    delay_ = (kTaps + factor_ - 1) / factor_;
    phases_.resize(static_cast<std::size_t>(factor_));
    for (int j = 0; j < kTaps; ++j) {
        const double m = static_cast<double>(j) - static_cast<double>(kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero)
            c = std::sin(m * M_PI / factor_) / (m * M_PI / factor_);
        c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
        if (std::fabs(c) > kAlmostZero)
            phases_[static_cast<std::size_t>(j % factor_)].push_back({j / factor_, c});
    }
    for (const auto& phase : phases_) {
        double gain = 0;
        for (const auto& tap : phase)
            gain += std::fabs(tap.coefficient);
        maxGain_ = std::max(maxGain_, gain);
    }
    for (auto& channel : history_)
        channel.assign(static_cast<std::size_t>(delay_ - 1), 0.0f);
}

void TruePeakMeter::add(const float* interleaved, std::size_t frames)
{
    // The sample peak first: it is part of the true peak and raises the bar
    // for the stretches below at once.
    for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels_); ++i)
        peak_ = std::max(peak_, static_cast<double>(std::fabs(interleaved[i])));
    if (factor_ == 1 || frames == 0)
        return;

    const auto kept = static_cast<std::size_t>(delay_ - 1);
    for (int c = 0; c < channels_; ++c) {
        auto& history = history_[static_cast<std::size_t>(c)];
        history.resize(kept + frames);
        for (std::size_t i = 0; i < frames; ++i)
            history[kept + i] = interleaved[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];

        for (std::size_t first = 0; first < frames; first += kStretch) {
            const std::size_t end = std::min(frames, first + kStretch);
            // Frame n (history index kept + n) reaches back to index n.
            float loudest = 0;
            for (std::size_t i = first; i < kept + end; ++i)
                loudest = std::max(loudest, std::fabs(history[i]));
            if (static_cast<double>(loudest) * maxGain_ * (1 + kBoundMargin) >= peak_)
                interpolate(history.data(), first, end);
        }
        std::copy(history.end() - static_cast<std::ptrdiff_t>(kept), history.end(), history.begin());
        history.resize(kept);
    }
}

// Frames [first, end) of the newest chunk, every phase, summed in the same
// order and rounded to float as libebur128 does.
void TruePeakMeter::interpolate(const float* history, std::size_t first, std::size_t end)
{
    const auto kept = static_cast<std::size_t>(delay_ - 1);
    // Four frames side by side, each summed as it would be alone; which
    // frame raises the peak first does not change the largest value.
    std::size_t n = first;
    for (; n + 4 <= end; n += 4) {
        const float* newest = history + kept + n;
        for (const auto& phase : phases_) {
            dsp::Quad sums{};
            for (const auto& tap : phase) {
                const float* x = newest - tap.delay;
                sums += dsp::Quad{x[0], x[1], x[2], x[3]} * tap.coefficient;
            }
            for (int k = 0; k < 4; ++k)
                peak_ = std::max(peak_, std::fabs(static_cast<double>(static_cast<float>(sums[k]))));
        }
    }
    for (; n < end; ++n) {
        const float* newest = history + kept + n;
        for (const auto& phase : phases_) {
            double sum = 0.0;
            for (const auto& tap : phase)
                sum += static_cast<double>(newest[-tap.delay]) * tap.coefficient;
            peak_ = std::max(peak_, std::fabs(static_cast<double>(static_cast<float>(sum))));
        }
    }
}

double TruePeakMeter::truePeakDbtp() const
{
    if (peak_ == 0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak_);
}

}
