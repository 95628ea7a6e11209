#pragma once

// A synthesizer whose MIDI channels each play from a SoundFont of their own
// and at a gain of their own: one synthesizer of the card's engine per
// SoundFont, each playing the channels that use it, their sound summed.
// With gains, or with channel stems, every channel is rendered apart and
// gets its gain before the mix, which is then the sum of those channels: a
// channel's stem and its share of the mix are the same signal.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/SynthEngine.h"

namespace velmora::engine {

// What each MIDI channel plays with.
struct ChannelVoices {
    // Per MIDI channel 0..15: the SoundFont it plays from; empty: the one
    // the synthesizer is loaded with.
    std::array<std::filesystem::path, SynthEngine::kStemChannels> soundFonts{};
    // Per MIDI channel, in dB.
    std::array<double, SynthEngine::kStemChannels> gainDb{};

    bool hasGains() const;
};

class PerChannelSynth final : public SynthEngine {
public:
    // One synthesizer of the card's engine, its SoundFont not loaded yet,
    // rendering `output`; with channel stems, `effectChannels` (bit c: MIDI
    // channel c + 1) get a reverb and chorus of their own.
    using Maker = std::function<std::unique_ptr<SynthEngine>(Output output, std::uint16_t effectChannels)>;

    // `placesEvents`: whether the engine `make` makes places events at
    // their frames. `effectChannels` as for Synth.
    PerChannelSynth(const ChannelVoices& voices, Output output, std::uint16_t effectChannels, bool placesEvents,
                    Maker make);
    ~PerChannelSynth() override;

    // `path` plays the channels that name no SoundFont of their own. Throws
    // EngineError naming the SoundFont that cannot be loaded.
    void loadSoundFont(const std::filesystem::path& path, SampleLoading loading = SampleLoading::Whole) override;
    std::string sampleFailure() const override;

    void render(float* interleavedStereo, int frames, int unchanged = 0) override;
    void setStemBuffers(const StemBuffers& buffers) override;
    Output output() const override { return output_; }

    bool placesEvents() const override { return placesEvents_; }
    void send(const midi::Event& event, const midi::Song& song, int frameOffset = 0) override;

    void resetAll() override;
    void silence() override;
    void releaseAll() override;

private:
    struct Part {
        std::unique_ptr<SynthEngine> synth;
        std::uint16_t channels = 0;  // bit c: MIDI channel c + 1
    };

    void renderPiece(float* out, int frames, int unchanged);

    const ChannelVoices voices_;
    const Output output_;
    const std::uint16_t effectChannels_;
    const bool placesEvents_;
    const Maker make_;
    // Each channel rendered apart, to get its gain or its stem.
    const bool apart_;
    std::array<float, kStemChannels> gains_{};
    std::vector<Part> parts_;
    std::array<SynthEngine*, kStemChannels> partOf_{};
    // One piece of the render: a part's mix, and every channel apart.
    std::vector<float> partMix_;
    std::vector<float> channelPieces_;
    StemBuffers stems_{};
    std::int64_t stemFrames_ = 0;  // written to stems_ since setStemBuffers()
};

}
