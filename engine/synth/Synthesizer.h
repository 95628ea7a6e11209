#pragma once

// Velmora's SoundFont 2.04 synthesizer.
//
// Use:
//   auto font = SoundFont::load(path);               // once per process, shared
//   Synthesizer synth(font, Settings{44100, 0.2f});  // one per render
//   synth.send(frameOffset, {0x90, 60, 100});        // before the render it falls in
//   synth.render(interleavedStereo, frames);         // or render(mix, stems, frames)
// One thread at a time uses a Synthesizer (the render thread); SoundFonts
// are immutable and any number of threads read one.
//
// Design, in brief:
// - A SoundFont (SoundFont.h) is parsed once per process and shared
//   read-only by every Synthesizer, its samples in memory as 16-bit frames
//   (or float, for 24-bit and SF3 ones).
// - A note-on combines the preset's and instrument's zones (VoiceSetup.h)
//   into voices held in a fixed pool (VoicePool.h): nothing is allocated
//   or locked while rendering.
// - Time is counted in frames. Each voice's controls (envelopes, LFOs,
//   pitch, filter, gain) change once per 64-frame control block, on a grid
//   that starts at the synthesizer's first frame; an event splits a block
//   at its exact frame, and the voices it touches take their new course
//   from that frame. The output therefore does not depend on how the
//   frames are cut into render() calls. Before its envelope's peak a
//   voice's gain follows its delay and attack frame by frame, so a note
//   sounds from its own frame on, wherever that falls in the block.
// - Voices render eight at a time: interpolation per voice (double phase,
//   samples widened to float), then the low-pass filters and gains of eight
//   voices in one vector (SSE2 or AVX2, chosen at run time; plain C++ with
//   VELMORA_PORTABLE). Every path does the same float operations in the
//   same order and sums voices in slot order, and the controls use no
//   C library maths (PortableMath.h), so every path, run and machine gives
//   the same bits.
// - Where the SoundFont format leaves room, FluidSynth's behaviour (the
//   reference renders are measured against) is followed: the 0.4 cB step
//   of initialAttenuation, controllers read in 128ths, no velocity-to-
//   filter default modulator, a 10 ms shortest note, bank fallbacks.
// - Reverb and chorus are not part of this library: a Settings factory
//   makes EffectUnits, fed by send buses (one pair for the mix, or one per
//   MIDI channel with stems). Without them the sends are not computed.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/synth/Channel.h"
#include "engine/synth/Kernels.h"
#include "engine/synth/SoundFont.h"
#include "engine/synth/VoicePool.h"

namespace velmora::synth {

// A reverb or chorus unit plugged into the synthesizer's send buses.
class EffectUnit {
public:
    virtual ~EffectUnit() = default;
    // ADDS the effect's output for `frames` frames of its send bus (a row
    // for each side, `inLeft` and `inRight`) to its bus's dry sound (the
    // same, `outLeft` and `outRight`). Render thread only.
    virtual void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) = 0;
    // Forgets any tail (silence(), resets).
    virtual void clear() { }
};

struct Settings {
    int sampleRate = 44100;
    // Output gain on the sum of voices (FluidSynth's synth.gain scale).
    float gain = 0.2f;
    // Voices sounding at once; past it the least audible voice makes room.
    int polyphony = 256;
    // Also one interleaved stereo stem per MIDI channel, summing to the mix.
    bool stems = false;
    // Makers of the effect units, called in the constructor: one pair for
    // the mix, or one pair per MIDI channel with stems. Empty: no effect
    // (the sends are dropped).
    std::function<std::unique_ptr<EffectUnit>()> makeReverb;
    std::function<std::unique_ptr<EffectUnit>()> makeChorus;
    // A note let go sooner after it started sounds this long all the same
    // (FluidSynth's synth.min-note-length): a drum hit whose note-off comes
    // with its note-on is heard.
    double minNoteSeconds = 0.010;
    // The vector path; nothing: the fastest the processor runs.
    std::optional<SimdPath> simd;
};

class Synthesizer {
public:
    static constexpr int kChannels = 16;
    using Stems = std::array<float*, kChannels>;

    Synthesizer(std::shared_ptr<const SoundFont> font, const Settings& settings = {});
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // Queues one MIDI message: a channel message (status byte first), or a
    // system exclusive message (F0 ... F7). It takes effect `frameOffset`
    // frames after the first frame of the next render() call (later calls,
    // if that one renders fewer frames). Messages at the same frame take
    // effect in the order sent.
    void send(std::int64_t frameOffset, const std::uint8_t* bytes, std::size_t size);
    void send(std::int64_t frameOffset, std::initializer_list<std::uint8_t> bytes)
    {
        send(frameOffset, bytes.begin(), bytes.size());
    }

    // Renders `frames` interleaved stereo frames of the mix.
    void render(float* interleavedStereo, int frames);
    // With stems: also channel c's interleaved stereo frames into stems[c]
    // (null: not wanted). The mix is the stems' sum, taken in channel order.
    void render(float* interleavedStereo, const Stems& stems, int frames);

    // The next three act at once, at the frame the next render() starts
    // on; messages still queued keep their frames.
    // Voices stop at once; channels, programs and controllers go back to a
    // GM reset's state.
    void resetAll();
    // Voices stop at once (pause, stop).
    void silence();
    // Pedals up and every sounding note enters its release (a song's end).
    void releaseAll();

    int activeVoices() const { return pool_.active(); }
    const Settings& settings() const { return settings_; }
    const SoundFont& soundFont() const { return *font_; }

private:
    struct Event {
        std::int64_t frame;
        std::uint32_t arena;  // sysex bytes in arena_, or the bytes inline
        std::uint16_t size;
        std::array<std::uint8_t, 3> bytes;
    };
    struct EffectPair {
        std::unique_ptr<EffectUnit> reverb, chorus;
    };

    void renderPiece(float* mix, const Stems* stems, int frames);
    void startBlockIfDue();
    void apply(const Event& e);
    void channelMessage(const std::uint8_t* b, std::size_t size);
    void systemExclusive(const std::uint8_t* b, std::size_t size);
    void noteOn(int ch, int key, int velocity);
    void noteOff(int ch, int key);
    void letGo(int slot);
    // Lets go the put-off note-offs due by now; the next one's frame.
    std::int64_t releaseDue();
    void controlChange(int ch, int controller, int value);
    void programChange(int ch, int program);
    void updateChannel(int ch, int key = -1);
    void releaseChannel(int ch, bool respectPedals);
    void cutChannel(int ch);
    void choosePreset(int ch);
    void reset(BankStyle style);
    VoiceInputs inputsFor(int ch, int key, int velocity) const;

    std::shared_ptr<const SoundFont> font_;
    Settings settings_;
    VoicePool pool_;
    std::array<Channel, kChannels> channels_;
    BankStyle bankStyle_ = BankStyle::Gs;
    std::uint64_t noteCounter_ = 0;
    std::int64_t minNoteFrames_ = 0;
    int deferredReleases_ = 0;  // voices with a note-off put off (Voice::releaseAt)

    std::vector<Event> events_;
    std::size_t eventHead_ = 0;
    std::vector<std::uint8_t> arena_;
    std::int64_t rendered_ = 0;  // frames rendered since construction
    std::int64_t now_ = 0;       // the frame events apply at
    int block_ = 0;              // frame within the control block
    bool blockStarted_ = false;

    std::array<VoiceSetup, kMaxNoteVoices> setups_;

    // Planar buses for one piece of a render call: the mix (or one pair per
    // channel with stems) and, with effect units, their send buses.
    static constexpr int kPieceFrames = 1024;
    int busCount_ = 1;
    std::vector<float> dry_;    // busCount_ * 2 * kPieceFrames
    std::vector<float> sends_;  // busCount_ * 4 * kPieceFrames (reverb L R, chorus L R)
    std::vector<EffectPair> effects_;
    bool hasSends_ = false;
};

}
