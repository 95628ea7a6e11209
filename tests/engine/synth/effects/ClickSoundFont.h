#pragma once

// A SoundFont written for measuring a synthesizer's effects: each preset
// plays one sample at its own pitch (key 60), panned hard left, sending all
// of it to the reverb and the chorus, so that the dry left channel is what
// the effects receive. The click's voice ends with its sample, so even the
// voice's low-pass filter leaves it a single sample.

#include <string>
#include <vector>

namespace velmora::synth::analysis {

enum ClickPreset {
    kSingleClick = 0,  // one full-scale sample, after kClickOffset frames of silence
    kNoise = 1,        // 10 seconds of white noise at a quarter of full scale
    kMusic = 2,        // the recording given to writeClickSoundFont, if any
};
inline constexpr int kClickOffset = 64;

// Writes the SoundFont to `path` for samples at `sampleRate`, with `music`
// (mono, at most full scale) as the third preset's sample when there is
// any; throws std::runtime_error naming the path if it cannot.
void writeClickSoundFont(const std::string& path, int sampleRate, const std::vector<float>& music = {});

}
