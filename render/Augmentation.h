#pragma once

// Seeded variation for data sets: which SoundFont a target plays from (or
// each of its MIDI channels, with Vary::Stem), and the gain each channel
// gets, chosen from the seed and the target's music alone. The music is
// named by the bytes of its MIDI files, not by their names or places, so a
// list that is sharded, reordered, renamed or moved to another machine
// gives every target the same choices, and the same seed the same data set.
//
// The hash is fixed and written here, never the standard library's (which
// may differ between builds):
//   mix(z)      SplitMix64's finaliser: z ^= z >> 30; z *= 0xbf58476d1ce4e5b9;
//               z ^= z >> 27; z *= 0x94d049bb133111eb; z ^= z >> 31
//   file(b)     64-bit FNV-1a of the file's bytes b
//   identity    i = 0; for each source in order: i = mix(i ^ file(b))
//   draw        mix(mix(mix(seed + G) ^ identity) ^ ((16 * purpose + channel + 1) * G)),
//               G = 0x9e3779b97f4a7c15, purpose 0 for the target's SoundFont,
//               1 for a channel's, 2 for a channel's gain (channel 0 for the target)
//   index of n  the high 64 bits of draw * n
//   fraction    (draw >> 11) / 2^53, in [0, 1)
//   gain        MIN + fraction * (MAX - MIN), rounded to 0.01 dB, held in [MIN, MAX]

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace velmora::render {

// What the choice of SoundFont varies over: the target as a whole, or each
// of its MIDI channels (each stem) on its own.
enum class Vary { Track, Stem };

// Decibels, low <= high.
struct GainRange {
    double lowDb = 0;
    double highDb = 0;
};

// Every member has an initialiser, so that a caller names only what it sets.
struct Augmentation {
    // Two or more: one is chosen per target, or per channel. Fewer: the
    // run's SoundFont plays everything, as without a seed.
    std::vector<std::filesystem::path> soundFonts{};
    std::optional<std::uint64_t> seed{};
    Vary vary = Vary::Track;
    // Each channel's gain before the mix, drawn from this range.
    std::optional<GainRange> stemGainDb{};

    bool choosesSoundFonts() const { return soundFonts.size() >= 2; }
    // Whether anything is chosen: a seed and something to choose.
    bool chooses() const { return seed && (choosesSoundFonts() || stemGainDb); }
};

inline constexpr int kChoiceChannels = 16;

// What one target gets.
struct Choices {
    // Indexes into Augmentation::soundFonts (0 when it has fewer than two).
    std::size_t trackSoundFont = 0;
    // Per MIDI channel 0..15: with Vary::Stem each its own, else all the
    // target's.
    std::array<std::size_t, kChoiceChannels> channelSoundFont{};
    // Per MIDI channel; 0 without a range.
    std::array<double, kChoiceChannels> channelGainDb{};
};

// The hash of one file's bytes (FNV-1a, 64 bits).
std::uint64_t contentHash(std::span<const unsigned char> bytes);

// The identity of a target's music: its sources' content hashes, folded in
// order. Throws midi::MidiFileError naming a file that cannot be read, as
// reading the song would.
std::uint64_t sourceIdentity(const std::vector<std::filesystem::path>& sources);

// The same from content hashes already known.
std::uint64_t identityOfHashes(const std::vector<std::uint64_t>& hashes);

// The choices for the music `identity` under `augmentation` with `seed`:
// the same arguments, the same choices on every machine.
Choices choose(const Augmentation& augmentation, std::uint64_t seed, std::uint64_t identity);

}
