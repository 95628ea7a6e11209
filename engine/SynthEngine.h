#pragma once

// What the card asks of a synthesizer, whichever engine renders: FluidSynth
// (engine/Synth.h) or Velmora's own (engine/VelmoraSynth.h). Built and
// loaded on a loader thread, then used by the render thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/soundfont/OnDemandSamples.h"
#include "midi/MidiFile.h"

namespace velmora::engine {

// How loud the reverb and chorus come back, as a factor of the level the
// synthesizer starts with, on top of what the SoundFont and the song send
// to them: 1 as usual, 0.5 half as loud, 0 none. Nothing: as usual.
struct EffectLevels {
    std::optional<double> reverb;
    std::optional<double> chorus;
    friend bool operator==(const EffectLevels&, const EffectLevels&) = default;
};

// The engine a card renders with.
enum class SynthKind { FluidSynth, Velmora };

// The engine when nothing chooses one.
constexpr SynthKind kDefaultSynth = SynthKind::FluidSynth;

// "fluidsynth" or "velmora"; nothing for any other name.
std::optional<SynthKind> synthKindNamed(std::string_view name);
std::string_view synthKindName(SynthKind kind);
// What VELMORA_SYNTH names: nothing when it is unset or empty. Throws
// EngineError naming the variable and its value when that is no engine.
std::optional<SynthKind> synthFromEnvironment();
// Why `kind` cannot render on this machine (FluidSynth not installed: what
// to install instead), or empty when it can. Velmora's own always can.
std::string synthUnavailable(SynthKind kind);

// The rates a synthesizer renders at, whichever engine: those FluidSynth
// takes (its synth.sample-rate setting), so that a card renders at the same
// rate with either engine, and whether FluidSynth is installed or not.
constexpr int kLowestSynthRate = 8000;
constexpr int kHighestSynthRate = 96000;
// The rate nearest to `wanted` that a synthesizer renders at.
int nearestSynthRate(int wanted);

class SynthEngine {
public:
    // Output gain: at the window's start-up MIDI level (50 of 255) band,
    // game and ensemble arrangements through FluidR3_GM measure about -18
    // LUFS integrated (the median of such files, dense ones with drums
    // included), with their peaks under -1 dBTP almost everywhere, so the
    // limiter seldom acts at the start-up level. Sparse music, a piano alone,
    // comes out quieter: about 13 LU below them. Higher levels are louder
    // until the limiter holds the peaks. Both engines read it on
    // FluidSynth's synth.gain scale and sound equally loud with it.
    static constexpr double kDefaultGain = 1.26;

    // What render() makes: the mix alone, or also one stem per MIDI channel:
    // that channel's voices with a reverb and a chorus of its own, rendered
    // in the same pass.
    enum class Output { Mix, MixAndChannelStems };
    static constexpr int kStemChannels = 16;
    using StemBuffers = std::array<float*, kStemChannels>;
    // The most frames render() renders ahead (see render()).
    static constexpr int kAheadFrames = 4096;

    virtual ~SynthEngine() = default;

    // Throws EngineError naming the file. Once per synthesizer: the
    // SoundFont comes from a pool of the process, already parsed when
    // another synthesizer used it before. On demand (where the engine reads
    // samples that way), each preset's samples are read before its first
    // note.
    virtual void loadSoundFont(const std::filesystem::path& path, SampleLoading loading = SampleLoading::Whole) = 0;
    // Why samples could not be read on demand (those notes stayed silent);
    // empty if they all were. Any thread.
    virtual std::string sampleFailure() const { return {}; }

    // Renders interleaved stereo frames at the synthesizer's rate. With
    // channel stems the mix is their sum, and each stem goes on in its
    // buffer (see setStemBuffers). `unchanged` (from this call's first
    // frame) is how many frames will be rendered before anything else is
    // sent: an engine may render that many (at most kAheadFrames) in one go
    // and hand them out by the next calls. The sound is the same.
    virtual void render(float* interleavedStereo, int frames, int unchanged = 0) = 0;

    // With channel stems: where render() writes them, MIDI channel c's
    // interleaved stereo frames into buffers[c], from its start, each
    // render() after the one before, until the next call. The buffers must
    // hold every frame rendered until then. Without channel stems: ignored.
    virtual void setStemBuffers(const StemBuffers& buffers) = 0;
    virtual Output output() const = 0;

    // Whether send() places an event `frameOffset` frames into the next
    // render() call. If not, it takes effect where the next render() starts
    // (its own grid permitting), and the caller renders up to an event
    // before sending it.
    virtual bool placesEvents() const { return false; }
    // Sends one song event (channel message or system exclusive).
    virtual void send(const midi::Event& event, const midi::Song& song, int frameOffset = 0) = 0;

    // These act where the next render() starts.
    // All notes off and controllers, programs and effects reset, as a GM reset.
    virtual void resetAll() = 0;
    // Voices stop at once (pause, stop).
    virtual void silence() = 0;
    // Pedals up and sounding notes enter their release (a song's end).
    virtual void releaseAll() = 0;
};

}
