/*
 * Splits the MIDI channels among several synthesizers, one for each distinct SoundFont, and adds
 * up their sound. loadSoundFont() builds these parts and the channel-to-part table that send()
 * uses for routing. render() works in pieces no longer than the preallocated buffers. A piece is
 * either the plain sum of the parts' mixes or, when gains or stems are wanted, the sum of
 * separately rendered channels after their gains.
 */
#include "engine/PerChannelSynth.h"

#include <algorithm>
#include <cmath>

#include "engine/AudioFormat.h"
#include "engine/EngineError.h"

namespace velmora::engine {

namespace {

// The piece rendered at once: the card's block, so nothing grows while it plays.
constexpr int kPieceFrames = kBlockFrames;

}

bool ChannelVoices::hasGains() const
{
    return std::any_of(gainDb.begin(), gainDb.end(), [](double gain) { return gain != 0.0; });
}

PerChannelSynth::PerChannelSynth(const ChannelVoices& voices, Output output, std::uint16_t effectChannels,
                                 bool placesEvents, Maker make)
    : voices_(voices)
    , output_(output)
    , effectChannels_(effectChannels)
    , placesEvents_(placesEvents)
    , make_(std::move(make))
    , apart_(output == Output::MixAndChannelStems || voices.hasGains())
    , partMix_(2 * static_cast<std::size_t>(kPieceFrames))
{
    // Decibels become amplitude factors: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
    for (int c = 0; c < kStemChannels; ++c)
        gains_[c] = static_cast<float>(std::pow(10.0, voices.gainDb[c] / 20.0));
    if (apart_)
        channelPieces_.assign(2 * static_cast<std::size_t>(kPieceFrames) * kStemChannels, 0.0f);
}

PerChannelSynth::~PerChannelSynth() = default;

void PerChannelSynth::loadSoundFont(const std::filesystem::path& path, SampleLoading loading)
{
    if (!parts_.empty())
        throw EngineError("Cannot load SoundFont " + path.string() + ": the synthesizer has one already");
    // The channels of each SoundFont, in the order the channels name them.
    std::vector<std::filesystem::path> files;
    std::vector<std::uint16_t> channels;
    for (int c = 0; c < kStemChannels; ++c) {
        const auto& file = voices_.soundFonts[c].empty() ? path : voices_.soundFonts[c];
        // Channels with equal paths share one entry. If only channel index 9 names another file,
        // the default file gets mask 0xFDFF and the other 0x0200.
        const auto i = static_cast<std::size_t>(std::find(files.begin(), files.end(), file) - files.begin());
        if (i == files.size()) {
            files.push_back(file);
            channels.push_back(0);
        }
        channels[i] |= static_cast<std::uint16_t>(1u << c);
    }
    // Built in a local vector, so if making or loading a part throws, parts_ stays empty and
    // loading can be attempted again.
    std::vector<Part> parts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Output output = apart_ ? Output::MixAndChannelStems : Output::Mix;
        auto synth = make_(output, apart_ ? static_cast<std::uint16_t>(effectChannels_ & channels[i]) : 0xFFFF);
        synth->loadSoundFont(files[i], loading);
        parts.push_back({std::move(synth), channels[i]});
    }
    parts_ = std::move(parts);
    // Each channel is in exactly one mask, so after loading no entry of partOf_ is null. The raw
    // pointers stay valid because parts_ is not changed again.
    for (auto& part : parts_)
        for (int c = 0; c < kStemChannels; ++c)
            if ((part.channels >> c) & 1)
                partOf_[c] = part.synth.get();
}

std::string PerChannelSynth::sampleFailure() const
{
    for (const auto& part : parts_)
        if (auto failure = part.synth->sampleFailure(); !failure.empty())
            return failure;
    return {};
}

void PerChannelSynth::render(float* interleavedStereo, int frames, int unchanged)
{
    for (int done = 0; done < frames;) {
        const int piece = std::min(kPieceFrames, frames - done);
        // `unchanged` counts from the start of the whole call, so frames already rendered are
        // taken off: 100 with 64 done leaves 36, and it stops at zero.
        renderPiece(interleavedStereo + 2 * done, piece, std::max(0, unchanged - done));
        done += piece;
    }
}

void PerChannelSynth::renderPiece(float* out, int frames, int unchanged)
{
    const std::size_t samples = 2 * static_cast<std::size_t>(frames);
    std::fill(out, out + samples, 0.0f);
    if (!apart_) {
        for (auto& part : parts_) {
            part.synth->render(partMix_.data(), frames, unchanged);
            for (std::size_t i = 0; i < samples; ++i)
                out[i] += partMix_[i];
        }
        return;
    }
    const auto pieceOf = [&](int channel) {
        return channelPieces_.data() + 2 * static_cast<std::size_t>(kPieceFrames) * static_cast<std::size_t>(channel);
    };
    for (auto& part : parts_) {
        // Each part gets buffers for its own channels only, the rest staying null. They are set
        // again for every piece because channelPieces_ is reused from its start; the part's own
        // mix in partMix_ is ignored here.
        StemBuffers buffers{};
        for (int c = 0; c < kStemChannels; ++c)
            if ((part.channels >> c) & 1)
                buffers[c] = pieceOf(c);
        part.synth->setStemBuffers(buffers);
        part.synth->render(partMix_.data(), frames, unchanged);
    }
    if (parts_.empty())
        std::fill(channelPieces_.begin(), channelPieces_.end(), 0.0f);
    // The mix is the sum of the channels with their gains, in channel order.
    for (int c = 0; c < kStemChannels; ++c) {
        float* channel = pieceOf(c);
        const float gain = gains_[c];
        if (gain != 1.0f)
            for (std::size_t i = 0; i < samples; ++i)
                channel[i] *= gain;
        for (std::size_t i = 0; i < samples; ++i)
            out[i] += channel[i];
        // Copied after the gain, behind the frames written since setStemBuffers(), so a caller's
        // buffer must have room for all frames rendered until the next call of it.
        if (float* stem = stems_[c])
            std::copy_n(channel, samples, stem + 2 * stemFrames_);
    }
    stemFrames_ += frames;
}

void PerChannelSynth::setStemBuffers(const StemBuffers& buffers)
{
    stems_ = buffers;
    stemFrames_ = 0;
}

void PerChannelSynth::send(const midi::Event& event, const midi::Song& song, int frameOffset)
{
    // Before a SoundFont is loaded the channel table holds null pointers, so events are dropped.
    if (parts_.empty())
        return;
    // Below 0xF0 the low four bits of the status are the channel: 0x93 goes to the part that plays
    // channel index 3.
    if ((event.status & 0xF0) != 0xF0) {
        partOf_[event.status & 0x0F]->send(event, song, frameOffset);
        return;
    }
    // A system message (a reset, a part's setting) reaches every part.
    for (auto& part : parts_)
        part.synth->send(event, song, frameOffset);
}

void PerChannelSynth::resetAll()
{
    for (auto& part : parts_)
        part.synth->resetAll();
}

void PerChannelSynth::silence()
{
    for (auto& part : parts_)
        part.synth->silence();
}

void PerChannelSynth::releaseAll()
{
    for (auto& part : parts_)
        part.synth->releaseAll();
}

}
