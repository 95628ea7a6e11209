#include "dsp/LoudnessMeter.h"

#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace velmora::dsp {

namespace {

// Blocks quieter than -70 LUFS never count; of the rest, those more than
// 10 LU under their mean do not either.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
constexpr double kRelativeGate = 0.1;

// A filter state that has decayed below the smallest normal double (the
// tail of a note dying into silence) is worth nothing to any figure, but
// denormal arithmetic would slow the filter many times over while it lasts:
// such states are set to zero after each stretch of samples.
void flushDenormals(double (&states)[4])
{
    for (double& value : states) {
        if (std::fabs(value) < std::numeric_limits<double>::min())
            value = 0.0;
    }
}

}

LoudnessMeter::LoudnessMeter(int sampleRate, int channels) : channels(channels)
{
    if (channels < 1 || channels > 2 || sampleRate < 16 || sampleRate > 1000000)
        throw std::invalid_argument("Cannot measure loudness of " + std::to_string(channels) + " channels at "
                                    + std::to_string(sampleRate) + " Hz");
    framesPer100ms = (static_cast<std::size_t>(sampleRate) + 5) / 10;

    // BS.1770's two stages, designed for this rate from their analogue
    // prototypes (libebur128's constants), then multiplied out.
    const double rate = sampleRate;
    double K = std::tan(std::numbers::pi * 1681.974450955533 / rate);
    double Q = 0.7071752369554196;
    const double Vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double Vb = std::pow(Vh, 0.4996667741545416);
    const double a0 = 1.0 + K / Q + K * K;
    const double pb[3] = {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0};
    const double pa[3] = {1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
    K = std::tan(std::numbers::pi * 38.13547087602444 / rate);
    Q = 0.5003270373238773;
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K),
                          (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K)};
    b[0] = pb[0] * rb[0];
    b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    b[4] = pb[2] * rb[2];
    a[0] = pa[0] * ra[0];
    a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    a[4] = pa[2] * ra[2];
}

void LoudnessMeter::add(const float* interleaved, std::size_t frames)
{
    while (frames > 0) {
        const std::size_t count = std::min(frames, framesPer100ms - framesInSubBlock);
        if (channels == 2)
            filterStereo(interleaved, count);
        else
            filterMono(interleaved, count);
        flushDenormals(state[0]);
        flushDenormals(state[1]);
        interleaved += count * static_cast<std::size_t>(channels);
        frames -= count;
        framesInSubBlock += count;
        if (framesInSubBlock == framesPer100ms)
            closeSubBlock();
    }
}

using dsp::Pair;

// The sample's dependence on the newest state comes last in each sum, so a
// sample waits on the one before it for one multiply and one add only.
void LoudnessMeter::filterMono(const float* samples, std::size_t frames)
{
    double v1 = state[0][0], v2 = state[0][1], v3 = state[0][2], v4 = state[0][3];
    double sum = squares[0];
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = samples[i];
        const double v0 = ((x - a[4] * v4 - a[3] * v3) - a[2] * v2) - a[1] * v1;
        const double y = ((b[4] * v4 + b[3] * v3) + b[2] * v2 + b[1] * v1) + b[0] * v0;
        sum += y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }
    state[0][0] = v1;
    state[0][1] = v2;
    state[0][2] = v3;
    state[0][3] = v4;
    squares[0] = sum;
}

// The same arithmetic on both channels at once, one in each lane of a Pair.
void LoudnessMeter::filterStereo(const float* interleaved, std::size_t frames)
{
    const auto both = [](double value) { return Pair{value, value}; };
    const Pair a1 = both(a[1]), a2 = both(a[2]), a3 = both(a[3]), a4 = both(a[4]);
    const Pair b0 = both(b[0]), b1 = both(b[1]), b2 = both(b[2]), b3 = both(b[3]), b4 = both(b[4]);
    Pair v1{state[0][0], state[1][0]}, v2{state[0][1], state[1][1]};
    Pair v3{state[0][2], state[1][2]}, v4{state[0][3], state[1][3]};
    Pair sum{squares[0], squares[1]};
    for (std::size_t i = 0; i < frames; ++i) {
        const Pair x{interleaved[2 * i], interleaved[2 * i + 1]};
        const Pair v0 = ((x - a4 * v4 - a3 * v3) - a2 * v2) - a1 * v1;
        const Pair y = ((b4 * v4 + b3 * v3) + b2 * v2 + b1 * v1) + b0 * v0;
        sum += y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }
    for (int c = 0; c < 2; ++c) {
        state[c][0] = v1[c];
        state[c][1] = v2[c];
        state[c][2] = v3[c];
        state[c][3] = v4[c];
        squares[c] = sum[c];
    }
}

// A 400 ms block ends every 100 ms once the first 400 ms are in.
void LoudnessMeter::closeSubBlock()
{
    recent[subBlocks % 4] = squares[0] + squares[1];
    squares[0] = squares[1] = 0;
    framesInSubBlock = 0;
    if (++subBlocks < 4)
        return;
    const double meanSquare = (recent[0] + recent[1] + recent[2] + recent[3]) / static_cast<double>(4 * framesPer100ms);
    if (meanSquare >= kAbsoluteGate)
        blocks.push_back(meanSquare);
}

double LoudnessMeter::integratedLufs() const
{
    constexpr double silence = -std::numeric_limits<double>::infinity();
    if (blocks.empty())
        return silence;
    double total = 0;
    for (const double block : blocks)
        total += block;
    const double threshold = kRelativeGate * total / static_cast<double>(blocks.size());
    double gated = 0;
    std::size_t counted = 0;
    for (const double block : blocks) {
        if (block >= threshold) {
            gated += block;
            ++counted;
        }
    }
    if (counted == 0 || gated <= 0)
        return silence;
    return 10.0 * std::log10(gated / static_cast<double>(counted)) - 0.691;
}

}
