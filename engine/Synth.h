#pragma once

// The FluidSynth engine: RAII owner of one FluidSynth instance with the
// card's settings. Built and loaded on a loader thread, then used by the
// render thread only (FluidSynth's own locking is off: one thread at a time
// touches it). FluidSynth itself is loaded when the first one is made
// (engine/FluidSynthLibrary.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/SynthEngine.h"
#include "engine/soundfont/OnDemandSamples.h"
#include "midi/MidiFile.h"

struct _fluid_hashtable_t;
struct _fluid_preset_t;
struct _fluid_synth_t;
struct _fluid_voice_t;

namespace velmora::engine {

class SoundFontLease;
struct FluidSynthLibrary;

class Synth final : public SynthEngine {
public:
    // A synthesizer with no SoundFont yet, rendering at `sampleRate`.
    // With channel stems, `effectChannels` (bit c: MIDI channel c + 1) are
    // the channels that get a reverb and chorus of their own: those that
    // play. `threads` above 1 renders the voices on that many threads in
    // all (FluidSynth's own; the same samples, sooner, for more CPU). Throws
    // EngineError, saying what to install when FluidSynth is not there.
    explicit Synth(double gain = kDefaultGain, int sampleRate = kSampleRate, Output output = Output::Mix,
                   const EffectLevels& effects = {}, std::uint16_t effectChannels = 0xFFFF, int threads = 1);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Throws EngineError naming the file. Once per synthesizer: the
    // SoundFont is borrowed from the process's pool (SoundFontPool), already
    // parsed when another synthesizer used it before. On demand, each
    // preset's samples are read before its first note (send()).
    void loadSoundFont(const std::filesystem::path& path, SampleLoading loading = SampleLoading::Whole) override;
    // Why samples could not be read on demand (those notes stayed silent);
    // empty if they all were. Any thread.
    std::string sampleFailure() const override;

    // Renders interleaved stereo frames at the synthesizer's rate. With
    // channel stems the mix is their sum, and each stem goes on in its
    // buffer (see setStemBuffers). `unchanged` (from this call's first
    // frame) is how many frames will be rendered before anything else is
    // sent to the synthesizer: without stems, up to that many (at most
    // kAheadFrames) are rendered in one go and handed out by the next
    // calls; no more than `frames` (0, say) renders just those. The sound is the same; the synthesizer's threads then
    // meet once per stretch between two events instead of once per block.
    void render(float* interleavedStereo, int frames, int unchanged = 0) override;

    // With channel stems: where render() writes them, MIDI channel c's
    // interleaved stereo frames into buffers[c], from its start, each
    // render() after the one before, until the next call. The buffers must
    // hold every frame rendered until then. Without channel stems: ignored.
    void setStemBuffers(const StemBuffers& buffers) override;
    Output output() const override { return output_; }

    // Sends one song event; it takes effect at the next 64-frame block
    // FluidSynth starts (the frame offset is not its to place).
    void send(const midi::Event& event, const midi::Song& song, int frameOffset = 0) override;

    // All notes off and controllers, programs and effects reset, as a GM reset.
    void resetAll() override;
    // Voices stop at once (pause, stop).
    void silence() override;
    // Pedals up and sounding notes enter their release (a song's end).
    void releaseAll() override;

    _fluid_synth_t* handle() const { return synth_.get(); }

private:
    struct SettingsDeleter {
        void operator()(_fluid_hashtable_t* settings) const;
    };
    struct SynthDeleter {
        void operator()(_fluid_synth_t* synth) const;
    };

    void renderStems(float* mix, int frames);
    void returnSoundFont();
    void prepareChannel(int channel);

    const FluidSynthLibrary& lib_;
    std::unique_ptr<_fluid_hashtable_t, SettingsDeleter> settings_;
    std::unique_ptr<_fluid_synth_t, SynthDeleter> synth_;
    std::unique_ptr<SoundFontLease> soundFont_;
    OnDemandSamples* samples_ = nullptr;           // the lease's, when loading on demand
    std::array<_fluid_preset_t*, 16> prepared_{};  // per channel, the preset last filled in
    // Frames rendered ahead (render()'s `unchanged`), not handed out yet.
    std::vector<float> ahead_;
    int aheadFrom_ = 0;
    int aheadFrames_ = 0;
    const Output output_;
    const int sampleRate_;

    // Channel stems: FluidSynth mixes each channel's dry sound, reverb and
    // chorus into one planar stereo pair (its effects buffers point at the
    // same pair), then render() interleaves them.
    std::vector<float> planar_;
    std::array<float*, 2 * kStemChannels> dry_{};
    std::array<float*, 4 * kStemChannels> effects_{};
    StemBuffers stems_{};
    std::int64_t stemFrames_ = 0;  // written to stems_ since setStemBuffers()
};

}
