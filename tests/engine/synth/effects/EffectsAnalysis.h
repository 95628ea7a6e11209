#pragma once

// Figures that describe a reverb's or a chorus's wet sound, measured the same
// way on FluidSynth's effects (by the measuring tool) and on ours (by the
// tests): energy, decay per octave band, stereo width, delay taps.

#include <vector>

namespace velmora::synth::analysis {

struct Stereo {
    std::vector<float> left, right;
};

// The octave bands the figures are given in, by centre frequency.
inline constexpr double kBandCentres[] = {125, 250, 500, 1000, 2000, 4000, 8000};
inline constexpr int kBandCount = sizeof(kBandCentres) / sizeof(kBandCentres[0]);

double energy(const std::vector<float>& x);

// The signal's part between centre/sqrt(2) and centre*sqrt(2), by a
// zero-phase filter in the frequency domain.
std::vector<float> octaveBand(const std::vector<float>& x, int sampleRate, double centre);

// Seconds to decay by 60 dB: the slope of the backward-integrated energy
// between -5 and -25 dB (T20), summed over both channels; 0 if it never
// falls that far.
double rt60(const Stereo& response, int sampleRate);
double rt60InBand(const Stereo& response, int sampleRate, double centre);

// Energy of each octave band of the response, relative to its total.
std::vector<double> bandShares(const Stereo& response, int sampleRate);

// Normalised correlation of left and right at lag 0 over [from, to).
double correlation(const Stereo& s, int from, int to);

// Seconds from the start to where the response's first tenth of a percent of
// its energy has arrived.
double onset(const Stereo& response, int sampleRate);

// The largest step between two frames of the left channel of interleaved
// `stereo` over `span` frames from `changeFrame`, over the largest before
// it or once it has settled: about 1 for the wet sound of a low sine whose
// settings change smoothly, far more for a click.
double jumpRatio(const std::vector<float>& stereo, int changeFrame, int span);

// `x` through the filter whose impulse response is `h`, as long as `x`.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h);

// The mean absolute difference, in dB, of the log-magnitude spectrograms of
// `a` and `b` (mono, the same length): 2048-frame Hann windows every 512
// frames, magnitudes floored `floorDb` under the loudest of either.
double spectrogramDifference(const std::vector<float>& a, const std::vector<float>& b, double floorDb = 100);

// A delay tap seen in one channel after one click: where (in frames, with
// the fraction from the peak's neighbours) and how strong (the sum of the
// peak's samples).
struct Tap {
    double delay;
    double gain;
};

// The taps of `x` in [from, from + span), peaks above `threshold`.
std::vector<Tap> taps(const std::vector<float>& x, int from, int span, double threshold);

// A chorus's answer to a click every `period` frames from frame `lead` of
// `send`: its energy per click over the click's, for each side and for
// their sum, and the shortest and longest delays of its taps.
struct ClickFigures {
    double energyLeft = 0, energyRight = 0, energyMono = 0;
    double shortest = 0, longest = 0;
};
ClickFigures clickFigures(const std::vector<float>& send, const Stereo& wet, int period, int lead);

}
