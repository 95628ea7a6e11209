/*
 * Reduces rendered audio to a few numbers that tests can compare. The transform serves octaveBand,
 * convolve and spectrogramDifference; summed channel power serves the decay and onset figures; and
 * taps finds the peaks from which clickFigures takes its delays. The functions share no state and
 * leave their inputs unchanged, and stereo inputs need a right channel at least as long as the
 * left. Sums are kept in double, and several divisors and logarithms are floored at 1e-300 so that
 * silence gives finite figures.
 */
#include "tests/engine/synth/effects/EffectsAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velmora::synth::analysis {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform; `data.size()` is a power of two.
void fft(std::vector<Complex>& data, bool inverse)
{
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order, which the passes below need to work in place. j counts
    // upward with its bits mirrored: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when
    // i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // Each pass joins pairs of transforms of len / 2 points into one of len points, so the passes
    // must run from short to long.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex a = data[i + k], b = data[i + k + len / 2] * w;
                data[i + k] = a + b;
                data[i + k + len / 2] = a - b;
                w *= step;
            }
        }
    }
    // Dividing by n here makes an inverse transform undo a forward one exactly in scale; the
    // forward one is left unscaled.
    if (inverse)
        for (Complex& c : data)
            c /= static_cast<double>(n);
}

// The smallest power of two not below n: 1024 stays 1024, 1025 gives 2048, and 0 gives 1.
std::size_t powerOfTwoAbove(std::size_t n)
{
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// Backward-integrated energy of `power`, in dB below its total.
std::vector<double> schroederDb(const std::vector<double>& power)
{
    std::vector<double> curve(power);
    double sum = 0;
    // Running from the end, each entry becomes the energy still to come, so the curve never rises
    // and its first entry is the total. Power {3, 1} becomes {4, 1}, or 0 and about -6 dB.
    for (auto c = curve.rbegin(); c != curve.rend(); ++c) {
        sum += *c;
        *c = sum;
    }
    const double total = std::max(curve.empty() ? 0.0 : curve[0], 1e-300);
    for (double& c : curve)
        c = 10 * std::log10(std::max(c / total, 1e-300));
    return curve;
}

double rt60OfPower(const std::vector<double>& power, int sampleRate)
{
    const std::vector<double> curve = schroederDb(power);
    // Least-squares line through the curve between -5 and -25 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    bool reached = false;
    // Since the curve never rises, the points from -5 to -25 dB are one unbroken run, and the
    // first one below ends the search.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i] > -5)
            continue;
        if (curve[i] < -25) {
            reached = true;
            break;
        }
        const double x = static_cast<double>(i) / sampleRate;
        sx += x;
        sy += curve[i];
        sxx += x * x;
        sxy += x * curve[i];
        ++n;
    }
    // A response that stops short of -25 dB has no full range to fit, and a single point has no
    // slope. Silence ends here too: its curve starts at -3000 dB, so no point is collected.
    if (!reached || n < 2)
        return 0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // The slope is in dB per second: -30 gives 2 seconds.
    return slope < 0 ? -60 / slope : 0;
}

std::vector<double> power(const Stereo& s)
{
    std::vector<double> p(s.left.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return p;
}

}

double energy(const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return sum;
}

std::vector<float> octaveBand(const std::vector<float>& x, int sampleRate, double centre)
{
    // The transform needs a power of two, so the signal is followed by zeros, which are cut off
    // again at the end.
    std::vector<Complex> spectrum(powerOfTwoAbove(x.size()));
    std::copy(x.begin(), x.end(), spectrum.begin());
    fft(spectrum, false);
    const double low = centre / std::numbers::sqrt2, high = centre * std::numbers::sqrt2;
    const std::size_t n = spectrum.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Bins k and n - k carry the same frequency with opposite signs. Treating them alike keeps
        // the spectrum symmetric, so the filtered signal stays real.
        const double f = static_cast<double>(std::min(k, n - k)) * sampleRate / static_cast<double>(n);
        // The upper edge is left out because neighbouring bands meet there: 125 and 250 Hz share
        // an edge near 176.8 Hz, and a bin should count in one band.
        if (f < low || f >= high)
            spectrum[k] = 0;
    }
    fft(spectrum, true);
    std::vector<float> band(x.size());
    for (std::size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<float>(spectrum[i].real());
    return band;
}

double rt60(const Stereo& response, int sampleRate)
{
    return rt60OfPower(power(response), sampleRate);
}

double rt60InBand(const Stereo& response, int sampleRate, double centre)
{
    const Stereo band{octaveBand(response.left, sampleRate, centre), octaveBand(response.right, sampleRate, centre)};
    return rt60(band, sampleRate);
}

std::vector<double> bandShares(const Stereo& response, int sampleRate)
{
    std::vector<double> shares;
    double total = 0;
    for (double centre : kBandCentres) {
        const double e = energy(octaveBand(response.left, sampleRate, centre))
            + energy(octaveBand(response.right, sampleRate, centre));
        shares.push_back(e);
        total += e;
    }
    // The total is that of the listed bands, so the shares add up to 1 and energy outside the
    // bands has no influence. Silence gives all zeros.
    for (double& s : shares)
        s /= std::max(total, 1e-300);
    return shares;
}

// Gives 1 for equal channels, -1 for inverted ones and 0 when either is silent. A range past the
// end is cut to the signal.
double correlation(const Stereo& s, int from, int to)
{
    double lr = 0, ll = 0, rr = 0;
    for (int i = from; i < to && i < static_cast<int>(s.left.size()); ++i) {
        lr += double(s.left[i]) * s.right[i];
        ll += double(s.left[i]) * s.left[i];
        rr += double(s.right[i]) * s.right[i];
    }
    return lr / std::sqrt(std::max(ll * rr, 1e-300));
}

double onset(const Stereo& response, int sampleRate)
{
    const std::vector<double> p = power(response);
    double total = 0;
    for (double v : p)
        total += v;
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        sum += p[i];
        // Silence meets this at the first frame, 0 >= 0, and gives 0.
        if (sum >= 0.001 * total)
            return static_cast<double>(i) / sampleRate;
    }
    return 0;
}

// `stereo` must hold the frames from changeFrame - span up to changeFrame + 2 * span, as nothing
// here checks the bounds.
double jumpRatio(const std::vector<float>& stereo, int changeFrame, int span)
{
    auto largestStep = [&](int from, int to) {
        double largest = 0;
        for (int i = from + 1; i < to; ++i)
            largest = std::max(largest, static_cast<double>(std::abs(stereo[2 * i] - stereo[2 * i - 2])));
        return largest;
    };
    // Dividing by the larger of before and after allows for settings that make the sound louder:
    // if the steps double for good, the ratio stays near 1 rather than 2.
    return largestStep(changeFrame, changeFrame + span)
        / std::max(largestStep(changeFrame - span, changeFrame),
                   largestStep(changeFrame + span, changeFrame + 2 * span));
}

std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    // Room for both lengths together keeps the end of the product from wrapping round onto its
    // start: 1000 and 500 samples use 2048 points.
    std::vector<Complex> a(powerOfTwoAbove(x.size() + h.size())), b(a.size());
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    fft(a, false);
    fft(b, false);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] *= b[i];
    fft(a, true);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<float>(a[i].real());
    return y;
}

double spectrogramDifference(const std::vector<float>& a, const std::vector<float>& b, double floorDb)
{
    constexpr std::size_t kFrame = 2048, kHop = 512;
    std::vector<double> window(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kFrame);
    auto spectrogram = [&](const std::vector<float>& x) {
        std::vector<double> power;
        // Only whole windows count, so 2560 samples give two and a shorter remainder is ignored.
        for (std::size_t at = 0; at + kFrame <= x.size(); at += kHop) {
            std::vector<Complex> frame(kFrame);
            for (std::size_t i = 0; i < kFrame; ++i)
                frame[i] = x[at + i] * window[i];
            fft(frame, false);
            // For real input the bins above the middle mirror those below, so 1025 of the 2048 say
            // everything.
            for (std::size_t k = 0; k <= kFrame / 2; ++k)
                power.push_back(std::norm(frame[k]));
        }
        return power;
    };
    const std::vector<double> pa = spectrogram(a), pb = spectrogram(b);
    double loudest = 1e-300;
    for (const std::vector<double>* p : {&pa, &pb})
        for (double v : *p)
            loudest = std::max(loudest, v);
    // One floor for both signals, so bins inaudible in both differ by 0 dB. The values are powers,
    // so 100 dB is a factor of 1e-10.
    const double floor = loudest * std::pow(10.0, -floorDb / 10);
    double sum = 0;
    for (std::size_t i = 0; i < pa.size(); ++i)
        sum += std::abs(10 * std::log10(std::max(pa[i], floor) / std::max(pb[i], floor)));
    return pa.empty() ? 0 : sum / static_cast<double>(pa.size());
}

std::vector<Tap> taps(const std::vector<float>& x, int from, int span, double threshold)
{
    std::vector<Tap> found;
    // Stopping one sample before the end, and starting at 1 or later, keeps both neighbours of
    // every candidate inside the signal.
    const int end = std::min<int>(from + span, static_cast<int>(x.size()) - 1);
    for (int i = std::max(from, 1); i < end; ++i) {
        const double a = x[i - 1], b = x[i], c = x[i + 1];
        // Magnitudes are compared, so inverted taps count. Asking for more than the right
        // neighbour but no less than the left reports a flat top once: 0, 1, 1, 0 gives its second
        // 1, which the parabola then moves back by half a frame.
        if (std::abs(b) < threshold || std::abs(b) < std::abs(a) || std::abs(b) <= std::abs(c))
            continue;
        // The vertex of the parabola through the three samples.
        const double curve = a - 2 * b + c;
        const double offset = curve != 0 ? 0.5 * (a - c) / curve : 0;
        // Interpolation spreads a tap between frames over its neighbours, so their sum recovers
        // its strength: 0, 0.6, 0.4 gives 1.
        found.push_back({i - from + offset, a + b + c});
    }
    return found;
}

ClickFigures clickFigures(const std::vector<float>& send, const Stereo& wet, int period, int lead)
{
    ClickFigures f;
    // Starts above any delay so that the first tap replaces it; without taps it stays at 1e300.
    f.shortest = 1e300;
    int clicks = 0;
    for (int from = lead; from + period <= static_cast<int>(send.size()); from += period) {
        const double click = send[from];
        ++clicks;
        // The threshold follows the click's own level, a tenth of it, so clicks must be positive.
        // Delays come from the left channel alone.
        for (const Tap& t : taps(wet.left, from, period, 0.1 * click)) {
            f.shortest = std::min(f.shortest, t.delay);
            f.longest = std::max(f.longest, t.delay);
        }
        for (int i = from; i < from + period; ++i) {
            const double l = wet.left[i] / click, r = wet.right[i] / click;
            f.energyLeft += l * l;
            f.energyRight += r * r;
            // The sum tells width: equal sides give four times the energy of one, unrelated sides
            // about twice.
            f.energyMono += (l + r) * (l + r);
        }
    }
    if (clicks > 0) {
        f.energyLeft /= clicks;
        f.energyRight /= clicks;
        f.energyMono /= clicks;
    }
    return f;
}

}
