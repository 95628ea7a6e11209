#pragma once

// Velmora's own SoundFont engine (engine/synth) behind the card's
// synthesizer interface, with its reverb and chorus (engine/synth/effects)
// as the effect units: one pair for the mix, or one per MIDI channel with
// stems. Every event takes effect at its own frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/SynthEngine.h"

namespace velmora::synth {
class Synthesizer;
}

namespace velmora::engine {

class VelmoraSynth final : public SynthEngine {
public:
    // A synthesizer with no SoundFont yet, rendering at `sampleRate`, with
    // the gain on FluidSynth's scale. With channel stems, `effectChannels`
    // (bit c: MIDI channel c + 1) are the channels that get a reverb and
    // chorus of their own: those that play. Throws EngineError.
    explicit VelmoraSynth(double gain = kDefaultGain, int sampleRate = kSampleRate, Output output = Output::Mix,
                          const EffectLevels& effects = {}, std::uint16_t effectChannels = 0xFFFF);
    ~VelmoraSynth() override;
    VelmoraSynth(const VelmoraSynth&) = delete;
    VelmoraSynth& operator=(const VelmoraSynth&) = delete;

    // Every sample is in memory once the SoundFont is parsed (shared by the
    // process's synthesizers), so `loading` changes nothing.
    void loadSoundFont(const std::filesystem::path& path, SampleLoading loading = SampleLoading::Whole) override;

    // Renders `frames` at once: it places events itself, so rendering
    // ahead gains nothing.
    void render(float* interleavedStereo, int frames, int unchanged = 0) override;
    void setStemBuffers(const StemBuffers& buffers) override;
    Output output() const override { return output_; }

    bool placesEvents() const override { return true; }
    void send(const midi::Event& event, const midi::Song& song, int frameOffset = 0) override;

    void resetAll() override;
    void silence() override;
    void releaseAll() override;

private:
    void makeRoomFor(int frameOffset, std::size_t bytes);
    void sendBytes(int frameOffset, const std::uint8_t* bytes, std::size_t size);

    const double gain_;
    const int sampleRate_;
    const Output output_;
    const EffectLevels effects_;
    const std::uint16_t effectChannels_;
    std::unique_ptr<synth::Synthesizer> synth_;
    // A system exclusive message framed as F0 ... F7; its room is reserved
    // up front so that sending never allocates.
    std::vector<std::uint8_t> sysex_;
    StemBuffers stems_{};
    std::int64_t stemFrames_ = 0;  // written to stems_ since setStemBuffers()
    std::int64_t rendered_ = 0;    // frames rendered since the SoundFont loaded
    // For measuring against FluidSynth only: events moved on to the next
    // multiple of this many frames, as FluidSynth starts them (0: their own
    // frames). VELMORA_SYNTH_EVENT_GRID sets it; no user needs it.
    int eventGrid_ = 0;
    // Sent since the last render: messages, bytes of system exclusive ones,
    // the latest frame offset (see makeRoomFor).
    int queued_ = 0;
    std::size_t queuedBytes_ = 0;
    int queuedLatest_ = 0;
};

}
