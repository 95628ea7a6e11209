#pragma once

// Our reverb and chorus fed the same mono send as the reference's, for the
// same figures.

#include "engine/synth/effects/Chorus.h"
#include "engine/synth/effects/Reverb.h"
#include "tests/engine/synth/effects/EffectsAnalysis.h"

namespace velmora::synth::analysis {

// `send` in both channels, through the effect in blocks of `block` frames.
Stereo renderReverb(const std::vector<float>& send, int sampleRate, const ReverbSettings& settings = {},
                    int block = 64);
Stereo renderChorus(const std::vector<float>& send, int sampleRate, const ChorusSettings& settings = {},
                    int block = 64);

// A single full-scale impulse after `lead` silent frames, `frames` long.
std::vector<float> impulse(int frames, int lead = 64);

// A click every `period` frames after `lead` frames.
std::vector<float> clicks(int frames, int period, int lead = 64);

}
