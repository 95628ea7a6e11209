#pragma once

// The two envelopes and the two LFOs of a voice, advanced a number of frames
// at a time (a voice's controls change once per block of frames).
//
// Both envelopes hold a level from 0 to 1. The modulation envelope is that
// level; its attack follows the convex curve of a straight rise (fast, then
// slowing), as FluidSynth's does. The volume envelope rises linearly in
// amplitude during its attack; after it the level is linear in decibels
// over 96 dB (1 full, 0 silent), so that decay and release fall at a steady
// number of decibels per second.

#include <cstdint>

namespace velmora::synth {

struct Envelope {
    enum Stage : std::uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Done };

    // Stage lengths in frames and the sustain level, from the generators.
    double delay = 0, attack = 0, hold = 0, decay = 0, release = 1;
    double sustain = 1;  // level
    bool volume = false;

    Stage stage = Delay;
    double level = 0;
    double rise = 0;     // the attack's straight progress, 0 to 1
    double inStage = 0;  // frames spent in the current stage

    void start(bool isVolume);
    void advance(double frames);
    void enterRelease();
    // Releases at the pace of a fall over the whole range in `frames`
    // frames, longer or shorter than its own release: as an exclusive class
    // cuts a voice.
    void cut(double frames);
    // The volume envelope's amplitude factor (1 at full level).
    double amplitude() const;
    // Past the attack, the same as an attenuation in centibels.
    double attenuationCb() const { return kVolumeRangeCb * (1.0 - level); }
    static constexpr double kVolumeRangeCb = 960.0;
};

struct Lfo {
    double delay = 0;      // frames before it starts
    double increment = 0;  // cycles per frame
    double elapsed = 0;    // frames since the note began
    double phase = 0;      // cycles, 0 to 1

    void advance(double frames);
    // Triangle from 0 up to 1, down to -1 and back to 0.
    double value() const;
};

// Timecents to seconds, with the format's floor for "instant".
double timecentsToSeconds(double tc);

}
