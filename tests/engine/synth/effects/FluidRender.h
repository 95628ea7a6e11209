#pragma once

// FluidSynth's effects measured: one of the click SoundFont's presets played
// with FluidSynth's default settings (or those given), its dry left channel
// (what the effects receive) and its reverb's and chorus's outputs apart.

#include "tests/engine/synth/effects/EffectsAnalysis.h"

#include <string>

namespace velmora::synth::analysis {

struct FluidSettings {
    double roomSize = -1, damping = -1, width = -1, reverbLevel = -1;  // -1: FluidSynth's default
    int chorusVoices = -1;
    double chorusLevel = -1, chorusSpeed = -1, chorusDepth = -1;
    int chorusWaveform = -1;  // 0 sine, 1 triangle
};

struct FluidResponse {
    std::vector<float> send;
    Stereo reverb, chorus;
};

// Renders `seconds` of preset `preset` of the SoundFont at `soundFont`,
// played once or, with a `notePeriod` (a multiple of 64 frames), every that
// many frames.
FluidResponse renderFluid(const std::string& soundFont, int preset, int sampleRate, double seconds,
                          const FluidSettings& settings = {}, int notePeriod = 0);

// The first `seconds` of the MIDI file at `midi` played by FluidSynth with
// the SoundFont at `soundFont`, its effects off: the mean of its two
// channels.
std::vector<float> renderFluidMidiDry(const std::string& soundFont, const std::string& midi, int sampleRate,
                                      double seconds);

// The MIDI file at `midi` played whole by FluidSynth's own player with the
// SoundFont at `soundFont`, at `gain`, with or without its effects, after
// `leadFrames` of silence rendered first and left out: the effects'
// oscillators then meet the song at another phase, which is all that
// differs from the render with no lead. The tail ends after a second under
// -114 dBFS, or 10 s after the song's end.
Stereo renderFluidMidi(const std::string& soundFont, const std::string& midi, int sampleRate, double gain, bool effects,
                       int leadFrames);

// FluidSynth's warnings (about the measuring SoundFont's missing drum
// bank, say) left out of the tools' output.
void quietFluidSynth();

}
