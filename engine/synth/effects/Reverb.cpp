#include "engine/synth/effects/Reverb.h"

#include "engine/synth/effects/Flush.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// Four lines' values: plain vector arithmetic, the same bytes on every
// processor (each element one IEEE float operation, as the scalar sums
// would be).
typedef float Lines4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

Lines4 all4(float v)
{
    return Lines4{v, v, v, v};
}

// flushed() of each element.
Lines4 flushed4(Lines4 v)
{
    const Lines4 magnitude = reinterpret_cast<Lines4>(reinterpret_cast<Mask4>(v) & 0x7FFFFFFF);
    const Mask4 keep = magnitude < all4(kFlushBelow) ? Mask4{0, 0, 0, 0} : Mask4{-1, -1, -1, -1};
    return reinterpret_cast<Lines4>(reinterpret_cast<Mask4>(v) & keep);
}

// The first two passes of the Walsh-Hadamard transform within four lines:
// the sum and difference of lines 0 and 1 and of 2 and 3, then of the
// results' 0 and 2 and 1 and 3.
Lines4 hadamard4(Lines4 v)
{
    v = __builtin_shuffle(v, Mask4{0, 0, 2, 2}) + __builtin_shuffle(v, Mask4{1, 1, 3, 3}) * Lines4{1, -1, 1, -1};
    return __builtin_shuffle(v, Mask4{0, 1, 0, 1}) + __builtin_shuffle(v, Mask4{2, 3, 2, 3}) * Lines4{1, 1, -1, -1};
}

}

Reverb::Reverb(int sampleRate, const ReverbSettings& settings)
    : sampleRate_(std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate))
    , rampFrames_(std::max(1, static_cast<int>(kRampSeconds * sampleRate_)))
{
    static_assert(*std::max_element(kLengths.begin(), kLengths.end()) == kMaxLength);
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
    zeroFrames_ = kMaxLength;
}

void Reverb::process(const float* send, float* out, int frames)
{
    process(StereoRows<const float>::interleaved(send), StereoRows<float>::interleaved(out), frames);
}

void Reverb::process(const float* sendLeft, const float* sendRight, float* outLeft, float* outRight, int frames)
{
    process(StereoRows<const float>{sendLeft, sendRight, 1}, StereoRows<float>{outLeft, outRight, 1}, frames);
}

void Reverb::process(StereoRows<const float> send, StereoRows<float> out, int frames)
{
    while (frames > 0 && rampLeft_ > 0) {
        const int n = std::min(frames, rampLeft_);
        run<true>(send, out, n);
        send = send.after(n);
        out = out.after(n);
        frames -= n;
    }
    if (frames <= 0)
        return;
    if (silent() && quiet(send, frames)) {
        // Every line would read zeros and write zeros back, and the wet
        // sound would be zeros: only the lines' positions move on.
        for (int i = 0; i < kLines; ++i)
            position_[i] = static_cast<int>((position_[i] + static_cast<long long>(frames)) % length_[i]);
        return;
    }
    run<false>(send, out, frames);
}

bool Reverb::silent() const
{
    if (zeroFrames_ < kMaxLength)
        return false;
    return std::all_of(lowPass_.begin(), lowPass_.end(), [](float v) { return v == 0.0f; });
}

bool Reverb::quiet(StereoRows<const float> send, int frames)
{
    // As run() hears the send: what it would write into an empty line.
    bool loud = false;
    for (int n = 0; n < frames; ++n)
        loud |= flushed(0.5f * (send.leftAt(n) + send.rightAt(n))) != 0.0f;
    return !loud;
}

template <bool Ramping>
void Reverb::run(StereoRows<const float> send, StereoRows<float> out, int frames)
{
    // 1 / sqrt(8): the Hadamard matrix's scale, which keeps it lossless.
    constexpr float kMix = 0.35355339f;
    // The send enters every line, with signs that the matrix spreads over
    // half of the lines at the next pass. At low frequencies, where the
    // lines' echoes overlap, all of one sign would gather in one line and
    // ring on: measured, the lowest octave then decays twice as slowly as
    // the reference's at room size 0.
    const Lines4 signsLow{1, -1, -1, -1}, signsHigh{-1, -1, -1, 1};
    Coefficients c = current_;
    // Lines 0-3 and 4-7 side by side.
    Lines4 lowPassLow{lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]};
    Lines4 lowPassHigh{lowPass_[4], lowPass_[5], lowPass_[6], lowPass_[7]};
    Lines4 gainLow{c[0], c[1], c[2], c[3]}, gainHigh{c[4], c[5], c[6], c[7]}, damping = all4(c[kDamping]);
    int zeroFrames = zeroFrames_;
    while (frames > 0) {
        // A stretch over which no line comes back to its start.
        int stretch = frames;
        float* line[kLines];
        for (int i = 0; i < kLines; ++i) {
            stretch = std::min(stretch, length_[i] - position_[i]);
            line[i] = buffer_.data() + offset_[i] + position_[i];
        }
        for (int n = 0; n < stretch; ++n) {
            if constexpr (Ramping) {
                for (std::size_t k = 0; k < c.size(); ++k)
                    c[k] += step_[k];
                if (--rampLeft_ == 0)
                    c = target_;
                gainLow = Lines4{c[0], c[1], c[2], c[3]};
                gainHigh = Lines4{c[4], c[5], c[6], c[7]};
                damping = all4(c[kDamping]);
            }
            const float in = 0.5f * (send.leftAt(n) + send.rightAt(n));
            const Lines4 readLow{line[0][n], line[1][n], line[2][n], line[3][n]};
            const Lines4 readHigh{line[4][n], line[5][n], line[6][n], line[7][n]};
            lowPassLow = flushed4(readLow + damping * (lowPassLow - readLow));
            lowPassHigh = flushed4(readHigh + damping * (lowPassHigh - readHigh));
            const Lines4 xLow = all4(0.5f) * (readLow + lowPassLow);
            const Lines4 xHigh = all4(0.5f) * (readHigh + lowPassHigh);

            // Two orthogonal mixes of the lines' outputs for the two sides
            // (the first echoes undamped, as the reference's are), then the
            // width matrix between them:
            //   left  = ((x0 - x1) + (x2 - x3)) + ((x4 - x5) + (x6 - x7))
            //   right = ((x0 + x1) - (x2 + x3)) + ((x4 + x5) - (x6 + x7))
            const Lines4 even = __builtin_shuffle(xLow, xHigh, Mask4{0, 2, 4, 6});
            const Lines4 odd = __builtin_shuffle(xLow, xHigh, Mask4{1, 3, 5, 7});
            const Lines4 difference = even - odd, sum = even + odd;
            const Lines4 pairs = __builtin_shuffle(difference, sum, Mask4{0, 4, 2, 6})
                + __builtin_shuffle(difference, sum, Mask4{1, 5, 3, 7}) * Lines4{1, -1, 1, -1};
            const float left = pairs[0] + pairs[2], right = pairs[1] + pairs[3];
            out.leftAt(n) += c[kWetDirect] * left + c[kWetCross] * right;
            out.rightAt(n) += c[kWetCross] * left + c[kWetDirect] * right;

            // The fast Walsh-Hadamard transform of the eight lines.
            const Lines4 yLow = hadamard4(gainLow * lowPassLow), yHigh = hadamard4(gainHigh * lowPassHigh);
            const Lines4 writeLow = flushed4(all4(kMix) * (yLow + yHigh) + signsLow * all4(in));
            const Lines4 writeHigh = flushed4(all4(kMix) * (yLow - yHigh) + signsHigh * all4(in));
            for (int i = 0; i < 4; ++i) {
                line[i][n] = writeLow[i];
                line[4 + i][n] = writeHigh[i];
            }
            const Mask4 wrote = (writeLow != all4(0.0f)) | (writeHigh != all4(0.0f));
            zeroFrames = (wrote[0] | wrote[1] | wrote[2] | wrote[3]) ? 0 : std::min(zeroFrames + 1, kMaxLength);
        }
        for (int i = 0; i < kLines; ++i)
            if ((position_[i] += stretch) == length_[i])
                position_[i] = 0;
        send = send.after(stretch);
        out = out.after(stretch);
        frames -= stretch;
    }
    for (int i = 0; i < 4; ++i) {
        lowPass_[i] = lowPassLow[i];
        lowPass_[4 + i] = lowPassHigh[i];
    }
    zeroFrames_ = zeroFrames;
    current_ = c;
}

}
