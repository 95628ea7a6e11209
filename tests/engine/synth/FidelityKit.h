#pragma once

// Renders a MIDI file through this synthesizer and through FluidSynth (the
// reference) and measures how far apart they sound.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/synth/Kernels.h"

namespace velmora::synth::test {

struct Render {
    int sampleRate = 44100;
    std::vector<float> frames;  // interleaved stereo
};

struct RenderOptions {
    int sampleRate = 44100;
    int block = 512;  // frames per render() call
    std::optional<SimdPath> simd;
    // Events on FluidSynth's 64-frame grid, as it plays them, so that the
    // two renders line up frame for frame.
    bool quantize = false;
    double tailSeconds = 2.0;
    // Only this MIDI channel's messages (0-15), for finding what differs.
    int onlyChannel = -1;
};

Render renderOurs(const std::filesystem::path& soundFont, const std::filesystem::path& midi,
                  const RenderOptions& options = {});
// FluidSynth without reverb and chorus, events applied every 64 frames.
Render renderFluidSynth(const std::filesystem::path& soundFont, const std::filesystem::path& midi,
                        const RenderOptions& options = {});

struct Difference {
    double spectralDb = 0;    // mean absolute log-magnitude difference
    double loudnessLu = 0;    // ours minus the reference, integrated
    double levelMatchDb = 0;  // gain applied to ours before comparing
};

// Mono mixes, 2048-point Hann frames every 512, ours scaled to the
// reference's RMS; each bin in dB, floored 90 dB under the reference's
// loudest bin; frames where both are below that floor are skipped.
Difference compare(const Render& ours, const Render& reference);

// 32-bit float, or 16-bit (clipped, as fluidsynth -F writes).
void writeWav(const std::filesystem::path& path, const Render& render, bool pcm16 = false);

}
