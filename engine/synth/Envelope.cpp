/*
 * Moves a voice's envelopes and LFOs forward by blocks of frames. An envelope is started, advanced
 * through its stages and released or cut; it then falls until Done, where it stays until started
 * again. For the volume envelope, level means amplitude during the attack and a position on a
 * decibel scale afterwards, so enterRelease and amplitude both depend on the stage.
 */
#include "engine/synth/Envelope.h"

#include <algorithm>
#include <cmath>

#include "engine/synth/PortableMath.h"

namespace velmora::synth {

namespace {

// Decibels the volume envelope spans from full level to silence.
constexpr double kVolumeRangeDb = 96.0;

// The modulators' convex curve, 1 + (40/96) log10(x): what the modulation
// envelope's attack makes of its straight rise x.
double convexRise(double x)
{
    // The logarithm has no value at 0. Small rises clamp to 0 up to about 0.004; a rise of 0.1
    // gives 1 - 40/96 = 0.583.
    if (x <= 0)
        return 0;
    return std::clamp(1.0 + (40.0 / kVolumeRangeDb) * math::log10(x), 0.0, 1.0);
}

}

double timecentsToSeconds(double tc)
{
    // The floor means exactly no time, which the power alone would not reach. Otherwise 0 gives 1
    // second and 1200 gives 2.
    if (tc <= -32768)
        return 0;
    return math::exp2(tc / 1200.0);
}

void Envelope::start(bool isVolume)
{
    volume = isVolume;
    stage = Delay;
    level = 0;
    rise = 0;
    inStage = 0;
}

// One call may cross several stages, each passing on the frames it leaves: with a delay of 10 and
// an attack of 20, 64 frames leave 34 for the hold.
void Envelope::advance(double frames)
{
    while (frames > 0 && stage != Done) {
        switch (stage) {
        case Delay:
        case Hold: {
            double length = stage == Delay ? delay : hold;
            double step = std::min(frames, length - inStage);
            // The length can drop below the time already spent if it is changed mid-stage; the
            // stage then ends without giving frames back.
            if (step < 0)
                step = 0;
            inStage += step;
            frames -= step;
            if (inStage >= length) {
                stage = stage == Delay ? Attack : Decay;
                inStage = 0;
                if (stage == Decay && level <= sustain)
                    stage = Sustain;
            }
            break;
        }
        case Attack: {
            if (attack <= 0) {
                rise = 1;
            } else {
                // Progress is a fraction, so a changed attack length rescales only the part still
                // to rise.
                double step = std::min(frames, (1.0 - rise) * attack);
                rise += step / attack;
                frames -= step;
            }
            level = volume ? rise : convexRise(rise);
            // The tolerance absorbs rounding left by many small steps, and the level then lands on
            // exactly 1.
            if (rise >= 1.0 - 1e-12) {
                level = 1;
                stage = Hold;
                inStage = 0;
            }
            break;
        }
        case Decay: {
            // The decay time is that of a fall over the whole range.
            if (decay <= 0) {
                level = sustain;
            } else {
                // From level 1 to a sustain of 0.5, a decay of 48000 frames takes 24000.
                double step = std::min(frames, (level - sustain) * decay);
                level -= step / decay;
                frames -= step;
            }
            if (level <= sustain + 1e-12) {
                level = sustain;
                stage = Sustain;
            }
            break;
        }
        case Sustain:
            // Takes all remaining frames, which ends the loop; only a release or a new start
            // leaves this stage.
            frames = 0;
            break;
        case Release: {
            if (release <= 0) {
                level = 0;
            } else {
                double step = std::min(frames, level * release);
                level -= step / release;
                frames -= step;
            }
            if (level <= 1e-12) {
                level = 0;
                stage = Done;
            }
            break;
        }
        case Done:
            break;
        }
    }
}

// A volume attack caught at amplitude 0.5 continues from level 1 - 6.02/96 = 0.937, so the
// loudness does not jump. Later stages are already on that scale.
void Envelope::enterRelease()
{
    if (stage == Done)
        return;
    if (stage == Delay) {
        level = 0;
    } else if (stage == Attack && volume) {
        // From amplitude to the decibel-linear level the release falls on.
        level = level > 0 ? std::max(0.0, 1.0 + 20.0 * math::log10(level) / kVolumeRangeDb) : 0.0;
    }
    stage = Release;
    inStage = 0;
}

// Also shortens or lengthens a release under way; from level 0.5, a cut of 480 frames lasts 240.
void Envelope::cut(double frames)
{
    enterRelease();
    release = frames;
}

double Envelope::amplitude() const
{
    if (stage == Delay || stage == Done)
        return 0;
    if (stage == Attack)
        return level;
    // Without this, level 0 would still sound at 10^-4.8 of full amplitude.
    if (level <= 0)
        return 0;
    return math::pow10(-attenuationCb() / 200.0);
}

void Lfo::advance(double frames)
{
    double before = elapsed;
    elapsed += frames;
    if (elapsed <= delay)
        return;
    // Counts only the frames after the delay: with a delay of 100, going from 80 to 144 runs the
    // phase for 44.
    double running = elapsed - std::max(before, delay);
    phase += running * increment;
    // Below 1 (as a block's step usually leaves it) the floor is 0.
    if (phase >= 1.0)
        phase -= std::floor(phase);
}

double Lfo::value() const
{
    if (elapsed <= delay)
        return 0;
    // The pieces meet at 1 for phase 0.25 and at -1 for phase 0.75, so the wave has no jumps.
    if (phase < 0.25)
        return 4.0 * phase;
    if (phase < 0.75)
        return 2.0 - 4.0 * phase;
    return 4.0 * phase - 4.0;
}

}
