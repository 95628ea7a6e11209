#pragma once

// The reference synthesizer's reverb and chorus, measured once by
// velmora_effects_measure (this folder) on FluidSynth 2.3.1 at 44.1 kHz:
// a SoundFont of its own plays one full-scale click (or a click every 4096
// frames), panned hard left with all of it sent to both effects, and
// FluidSynth's effect outputs are read apart from its dry output, which is
// the send. Energies are the wet energy over the send's; decay times are
// T20 (backward-integrated energy from -5 to -25 dB) over both channels.
// The tests hold our effects to these figures; run the tool again to
// compare both side by side.

namespace velmora::synth::reference {

struct ReverbCase {
    double roomSize, damping, width;
    double energy;       // both channels, over the click's
    double decay;        // seconds, all bands together
    double correlation;  // of left and right over the whole response
};

inline constexpr ReverbCase kReverbCases[] = {
    {0.2, 0.0, 0.5, 0.7461, 0.973, 0.618},  // the defaults
    {0.0, 0.0, 0.5, 0.4087, 0.678, 0.621}, {0.6, 0.0, 0.5, 2.3002, 2.157, 0.608},
    {0.9, 0.0, 0.5, 7.6401, 6.010, 0.599}, {0.2, 0.5, 0.5, 0.5260, 0.729, 0.627},
    {0.2, 1.0, 0.5, 0.1806, 0.712, 0.662}, {0.6, 1.0, 0.5, 0.5127, 1.193, 0.654},
    {0.2, 0.0, 1.0, 0.9864, 0.977, 0.028}, {0.2, 0.0, 10.0, 7.7497, 0.988, -0.979},
};

// The defaults' decay per octave band (125 Hz to 8 kHz), seconds.
inline constexpr double kDefaultBandDecay[] = {1.12, 0.98, 0.96, 0.94, 0.94, 0.96, 0.99};
// Full damping's, at room size 0.6.
inline constexpr double kDampedBandDecay[] = {1.56, 1.68, 1.36, 1.13, 0.84, 0.54, 0.36};
// The defaults' first echo: a thousandth of the energy has arrived, seconds.
inline constexpr double kDefaultOnset = 0.0608;

// The defaults at other rates: energy and decay.
struct RateCase {
    int sampleRate;
    double energy, decay;
};
inline constexpr RateCase kReverbRates[] = {
    {8000, 0.1083, 2.249}, {22050, 0.2750, 1.188}, {48000, 0.8438, 0.956}, {96000, 2.1005, 0.914}};

struct ChorusCase {
    int voices;
    double level, depth;
    bool triangle;
    double energyLeft;    // per click, over the click's
    double energyMono;    // of left + right, per click
    double longestDelay;  // frames, the deepest tap seen over 7 s of clicks
};

inline constexpr ChorusCase kChorusCases[] = {
    {3, 2.0, 8.0, false, 22.95, 2.660, 352.98},  // the defaults
    {3, 2.0, 0.0, false, 1.78, 7.111, 1.00},    {3, 2.0, 20.0, false, 22.83, 2.656, 882.78},
    {2, 2.0, 8.0, false, 22.52, 0.888, 352.98}, {4, 2.0, 8.0, false, 44.83, 1.776, 352.99},
    {5, 2.0, 8.0, false, 45.00, 3.572, 353.00}, {3, 1.0, 8.0, false, 5.74, 0.665, 352.98},
    {3, 2.0, 8.0, true, 22.86, 2.668, 350.91},
};
// The defaults' sides: correlation of left and right for white noise.
inline constexpr double kChorusCorrelation = -0.942;

}
