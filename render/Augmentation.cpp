/*
 * Turns a seed and the content of the source files into repeatable SoundFont and gain choices.
 * sourceIdentity() hashes each file and folds the hashes into one identity, and choose() makes a
 * separate draw() for each decision. No generator state is kept between draws, so adding or
 * skipping one leaves the others unchanged.
 */
#include "render/Augmentation.h"

#include "midi/MidiFile.h"

#include <algorithm>
#include <cmath>

namespace velmora::render {

namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// These values enter the hash, so renumbering them changes what existing seeds choose.
enum Purpose : std::uint64_t { TrackSoundFont = 0, ChannelSoundFont = 1, ChannelGain = 2 };

std::uint64_t mix(std::uint64_t z)
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

std::uint64_t draw(std::uint64_t seed, std::uint64_t identity, Purpose purpose, int channel)
{
    // Gives each purpose and channel its own number: purpose 1 with channel 3 is 20, purpose 2
    // with channel 0 is 33. This holds only for channels 0 to 15.
    const std::uint64_t stream = (16 * static_cast<std::uint64_t>(purpose) + static_cast<std::uint64_t>(channel) + 1);
    return mix(mix(mix(seed + kGolden) ^ identity) ^ (stream * kGolden));
}

// An index below `n`, uniform to within n / 2^64.
std::size_t indexOf(std::uint64_t value, std::size_t n)
{
    // Scales without a modulo: a value of 2^63 with n = 3 gives 1.5, cut to 1.
    return static_cast<std::size_t>((static_cast<unsigned __int128>(value) * n) >> 64);
}

double fractionOf(std::uint64_t value)
{
    // Keeps the top 53 bits, which a double holds exactly, so the result stays below 1.
    return static_cast<double>(value >> 11) * 0x1.0p-53;
}

double gainIn(const GainRange& range, std::uint64_t value)
{
    // For -6 to 0 dB and a fraction of 0.2501 this is -4.4994, rounded to -4.5.
    const double gain = range.lowDb + fractionOf(value) * (range.highDb - range.lowDb);
    // Applied as recorded: to the hundredth the report writes.
    return std::clamp(std::round(gain * 100.0) / 100.0, range.lowDb, range.highDb);
}

}

std::uint64_t contentHash(std::span<const unsigned char> bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint64_t identityOfHashes(const std::vector<std::uint64_t>& hashes)
{
    std::uint64_t identity = 0;
    for (const std::uint64_t hash : hashes)
        identity = mix(identity ^ hash);
    return identity;
}

std::uint64_t sourceIdentity(const std::vector<std::filesystem::path>& sources)
{
    std::vector<std::uint64_t> hashes;
    for (const auto& source : sources)
        hashes.push_back(contentHash(midi::readFileBytes(source)));
    return identityOfHashes(hashes);
}

Choices choose(const Augmentation& augmentation, std::uint64_t seed, std::uint64_t identity)
{
    Choices choices;
    const std::size_t fonts = augmentation.soundFonts.size();
    if (augmentation.choosesSoundFonts()) {
        choices.trackSoundFont = indexOf(draw(seed, identity, TrackSoundFont, 0), fonts);
        for (int c = 0; c < kChoiceChannels; ++c)
            choices.channelSoundFont[c] = augmentation.vary == Vary::Stem
                ? indexOf(draw(seed, identity, ChannelSoundFont, c), fonts)
                : choices.trackSoundFont;
    }
    if (augmentation.stemGainDb)
        for (int c = 0; c < kChoiceChannels; ++c)
            choices.channelGainDb[c] = gainIn(*augmentation.stemGainDb, draw(seed, identity, ChannelGain, c));
    return choices;
}

}
