#pragma once

// The in-process sound card: a synthesizer on MIDI output 0, its mix as an
// audio input for the recorder, and a system output for the speakers. One
// render thread does all the audio work in fixed blocks; other threads talk
// to it through commands that take effect at a block boundary.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dsp/TruePeakLimiter.h"
#include "engine/AudioFormat.h"
#include "engine/AudioInput.h"
#include "engine/Clock.h"
#include "engine/CommandQueue.h"
#include "engine/PerChannelSynth.h"
#include "engine/RenderHold.h"
#include "engine/Sequencer.h"
#include "engine/SynthEngine.h"
#include "engine/soundfont/SoundFontSearch.h"

namespace velmora::engine {

struct SoundCardOptions {
    // Empty: the first of soundFontCandidates() that loads.
    std::filesystem::path soundFont;
    double gain = SynthEngine::kDefaultGain;
    // The rate the synthesizer renders and the mix runs at. A card that feeds
    // the speakers keeps kSampleRate; a card that only converts renders at
    // the recording's rate, which costs less and needs no resampling.
    int sampleRate = kSampleRate;
    // Whether the synthesizer also renders one stem per MIDI channel, which
    // the mix's sink gets through FrameSink::writeStems.
    bool channelStems = false;
    // The reverb's and chorus's levels; by default the synthesizer's own.
    EffectLevels effects;
    // With channel stems: the MIDI channels that play (bit c: channel c + 1),
    // which get a reverb and chorus of their own.
    std::uint16_t stemEffectChannels = 0xFFFF;
    // Threads the synthesizer renders its voices on (FluidSynth's; see Synth).
    int synthThreads = 1;
    // Every sample read as the SoundFont loads (a card that plays in real
    // time), or each preset's before its first note (a conversion, which
    // plays a few of them).
    SampleLoading sampleLoading = SampleLoading::Whole;
    // The synthesizer renders ahead up to a song's next event (see
    // Sequencer::setRenderAhead): only for a card that nothing commands
    // while it plays a song.
    bool renderAhead = false;
    // Whether the output stage's limiter holds the mix's peaks before a sink
    // or the speakers get it. A card that only converts hands its mix over
    // unlimited, with all its headroom in floating point, to a recorder that
    // limits it once the target's gain is known.
    bool limitOutput = true;
    // The engine that renders: FluidSynth or Velmora's own.
    SynthKind synth = kDefaultSynth;
    // Each MIDI channel's own SoundFont and gain (a PerChannelSynth of the
    // engine renders); nothing: every channel plays from `soundFont`.
    std::optional<ChannelVoices> channelVoices{};
};

class SoundCard {
public:
    using Options = SoundCardOptions;

    // Starts the render thread (silent until the SoundFont is in) and loads
    // the SoundFont on a thread of its own, so construction never waits for it.
    explicit SoundCard(std::unique_ptr<Clock> clock, Options options = {});
    ~SoundCard();
    SoundCard(const SoundCard&) = delete;
    SoundCard& operator=(const SoundCard&) = delete;

    // What the card was made with: another card made with the same options
    // plays with the same SoundFont.
    const Options& options() const { return options_; }

    // Waits until the SoundFont is loaded and playing; throws EngineError when
    // there is none. Call before opening a MIDI file.
    void requireSoundFont();

    // The SoundFont in use; empty while none is loaded. Any thread.
    std::filesystem::path soundFont() const;
    // Why samples loaded on demand could not be read (those notes stayed
    // silent); empty if none failed.
    std::string sampleFailure();
    // Loads another SoundFont on a thread of its own and puts it in place of
    // the one in use at a block boundary; the one in use plays on meanwhile,
    // and stays when the new one cannot be loaded. Loads run in the order
    // asked. `done` runs on the loading thread with an empty text, or with
    // the message that names the file. Not while a song plays: the new
    // synthesizer starts from its defaults.
    void changeSoundFont(std::filesystem::path path, std::function<void(const std::string& error)> done);
    // Called on a loading thread whenever a load has ended, the first one
    // included, so a display of soundFont() can follow it; nullptr removes
    // it, and once that returns the old listener is not running.
    void setSoundFontListener(std::function<void()> listener);

    Sequencer& sequencer() { return sequencer_; }
    // The rate the card renders at now. Any thread.
    int sampleRate() const { return sampleRate_.load(); }
    // Renders at `sampleRate` from the next block boundary on: a synthesizer
    // made afresh with the SoundFont in use (the samples are shared, only the
    // presets are read again), the output stage, the clock and the system
    // output at the new rate. Returns once the card runs at it; raises
    // EngineError, the card unchanged, when the SoundFont cannot be loaded
    // again. Only with no song loaded and no sink on the mix: a driver
    // changes the rate before it opens its devices. UI thread.
    void changeSampleRate(int sampleRate);

    // The synthesizer's output after the MIDI level and the output stage's
    // limiter (if the card limits). The limiter's look-ahead is hidden from a
    // sink: it gets exactly the sound rendered from the block boundary of its
    // attach to that of its detach.
    AudioInput& mixInput() { return mix_; }
    // What the recorder records: the mix unless replaced. UI thread.
    AudioInput& recordInput();
    void setRecordInput(std::unique_ptr<AudioInput> input);

    // Frames by which the system output lags the render: the output stage's
    // look-ahead (a recorder's sink does not see it).
    int outputLatencyFrames() const { return options_.limitOutput ? limiter_.latency() : 0; }

    // Receives every rendered block after the wave level; must never block.
    // nullptr removes it. The previous sink is destroyed on the calling thread.
    void setSystemOutput(std::unique_ptr<FrameSink> sink);
    // The same with an output that `make` opens at the card's rate, now and
    // again whenever the rate changes.
    using SystemOutputMaker = std::function<std::unique_ptr<FrameSink>(int sampleRate)>;
    void setSystemOutputMaker(SystemOutputMaker make);

    // While the returned hold lives (and any other), the card renders no block;
    // commands still run. On a FastClock a driver holds the card while it
    // handles a device's notification, so no silence is recorded in the
    // meantime; the other clocks ignore holds. Any thread; it takes effect at
    // the next block boundary.
    using RenderHold = engine::RenderHold;
    RenderHold holdRendering() { return RenderHold(clock_); }

    // Levels: left = low 16 bits, right = high 16 bits, 0..0xFFFF linear.
    // The MIDI level scales the synthesizer (and so the recording); the wave
    // level only what goes to the system output. Setters return once the
    // level applies. Any thread.
    std::uint32_t midiLevel() const { return midiLevel_.load(); }
    void setMidiLevel(std::uint32_t level);
    std::uint32_t waveLevel() const { return waveLevel_.load(); }
    void setWaveLevel(std::uint32_t level);

private:
    class MixInput final : public AudioInput {
    public:
        explicit MixInput(SoundCard& card) : card_(card) { }
        void attach(FrameSink* sink) override;
        int sampleRate() const override { return card_.sampleRate(); }
        FrameSink* sink = nullptr;  // render thread
        // Limiter output frames still due from before the sink's attach.
        int skip = 0;  // render thread

    private:
        SoundCard& card_;
    };

    void switchMixSink(FrameSink* sink);
    void loadSoundFont(const Options& options, const std::vector<std::filesystem::path>& candidates);
    void install(std::unique_ptr<SynthEngine> synth, const std::filesystem::path& path);
    void loadEnded();
    void renderLoop();
    // Returns the frames rendered: a whole block, or fewer (Sequencer::framesDue).
    int renderBlock();
    SynthEngine::Output synthOutput() const;
    std::unique_ptr<SynthEngine> makeSynth(int sampleRate) const;
    std::unique_ptr<SynthEngine> makeEngine(int sampleRate, SynthEngine::Output output,
                                            std::uint16_t effectChannels) const;

    const Options options_;
    std::atomic<int> sampleRate_;          // changed on the render thread
    SystemOutputMaker systemOutputMaker_;  // UI thread
    std::shared_ptr<Clock> clock_;
    CommandQueue commands_;
    Sequencer sequencer_;
    MixInput mix_;
    std::unique_ptr<AudioInput> recordInput_;

    std::atomic<std::uint32_t> midiLevel_{0xFFFFFFFFu};
    std::atomic<std::uint32_t> waveLevel_{0xFFFFFFFFu};

    // Render thread state.
    std::unique_ptr<SynthEngine> synth_;
    std::unique_ptr<FrameSink> systemOutput_;
    float mixBlock_[kBlockFrames * kChannels] = {};
    float speakerBlock_[kBlockFrames * kChannels] = {};
    // With channel stems: one block per MIDI channel, and pointers to them.
    std::vector<float> stemBlocks_;
    SynthEngine::StemBuffers stemBuffers_{};
    dsp::TruePeakLimiter limiter_;
    // A detached sink's last frames come from a copy, so the stream to the
    // speakers and the next sink goes on undisturbed.
    dsp::TruePeakLimiter drainingLimiter_;
    std::vector<float> drained_;

    // SoundFont loading.
    const double gain_;
    mutable std::mutex loadMutex_;
    std::filesystem::path soundFont_;
    std::condition_variable loadedCv_;
    bool loaded_ = false;
    std::exception_ptr loadError_;
    std::mutex listenerMutex_;
    std::function<void()> listener_;

    std::atomic<bool> stopping_{false};
    std::thread renderThread_;
    std::thread loaderThread_;  // the latest load; each one joins the one before
};

}
