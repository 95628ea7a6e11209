#pragma once

// Where a SoundFont 2 file keeps its samples, and which of them each preset
// can play: read from the file's RIFF chunks and its preset, instrument and
// sample headers. On-demand sample loading (OnDemandSamples) reads a
// preset's samples from this before the preset plays.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmora::engine {

// 16-bit sample words [first, end) of the file's sample data (its smpl chunk).
struct WordRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

struct SoundFontLayout {
    std::uint64_t sampleDataOffset = 0;  // of the smpl chunk's data, in the file
    std::uint32_t sampleWords = 0;
    bool has24BitSamples = false;  // an sm24 chunk besides
    // What FluidSynth reads of every sample when it loads the file: the
    // loop, which it scans for the sample's loudest point (and the whole
    // sample when the loop lies outside it).
    std::vector<WordRange> scannedAtLoad;
    // Per preset (presetKey), every word any of its zones can play: each
    // sample's data and the 46 words after it that interpolation may read,
    // widened by the zones' address offsets; the whole data when a
    // modulator moves the addresses.
    std::unordered_map<std::uint32_t, std::vector<WordRange>> presets;
};

constexpr std::uint32_t presetKey(int bank, int program)
{
    return (static_cast<std::uint32_t>(bank) << 8) | static_cast<std::uint32_t>(program & 0xFF);
}

// Nothing when the file is no SoundFont 2 file or its headers do not hold
// together (their indices run outside their lists).
std::optional<SoundFontLayout> readSoundFontLayout(int fd);

}
