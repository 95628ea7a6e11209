#include "engine/SoundCard.h"

#include "engine/EngineError.h"
#include "engine/Synth.h"
#include "engine/VelmoraSynth.h"

#include <algorithm>

#include <pthread.h>

namespace velmora::engine {

namespace {

constexpr double kEncoderMarginDb = 2.5;

// The ceiling of what the card delivers. The resampler's and the encoder's
// filters and the quantisation of the small formats lift the peaks of the
// decoded MP3 above those of their input (by up to 1.6 dB on dense real
// files at 32 kbps); the margin keeps every decoded file under -1 dBTP.
dsp::TruePeakLimiter::Settings outputStage()
{
    dsp::TruePeakLimiter::Settings settings;
    settings.ceilingDbtp = -1.0 - kEncoderMarginDb;
    return settings;
}

void checkRate(int sampleRate)
{
    if (sampleRate < 8000 || sampleRate > 96000)
        throw EngineError("Cannot run the sound card at " + std::to_string(sampleRate) + " Hz");
}

void scale(const float* in, float* out, std::uint32_t level, int frames)
{
    const float left = static_cast<float>(level & 0xFFFFu) / 65535.0f;
    const float right = static_cast<float>(level >> 16) / 65535.0f;
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = in[2 * i] * left;
        out[2 * i + 1] = in[2 * i + 1] * right;
    }
}

}

SoundCard::SoundCard(std::unique_ptr<Clock> clock, Options options)
    : options_(options)
    , sampleRate_(options.sampleRate)
    , clock_(std::move(clock))
    , commands_(*clock_)
    , sequencer_(commands_, sampleRate_)
    , mix_(*this)
    , limiter_(sampleRate_, kChannels, outputStage())
    , drainingLimiter_(limiter_)
    , drained_(static_cast<std::size_t>(limiter_.latency()) * kChannels)
    , gain_(options.gain)
{
    checkRate(sampleRate_);
    clock_->setSampleRate(sampleRate_);
    sequencer_.setRenderAhead(options_.renderAhead);
    if (options_.channelStems) {
        stemBlocks_.assign(std::size_t{SynthEngine::kStemChannels} * kBlockFrames * kChannels, 0.0f);
        for (int c = 0; c < SynthEngine::kStemChannels; ++c)
            stemBuffers_[c] = stemBlocks_.data() + std::size_t(c) * kBlockFrames * kChannels;
    }
    renderThread_ = std::thread([this] { renderLoop(); });
    // Decided here, on the caller's thread, where the environment is read.
    auto candidates = soundFontCandidates(options.soundFont);
    loaderThread_ = std::thread([this, options = std::move(options), candidates = std::move(candidates)] {
        loadSoundFont(options, candidates);
    });
}

SoundCard::~SoundCard()
{
    // A SoundFont load cannot be interrupted; it hands its synth over through
    // the render thread, so that one stops last.
    if (loaderThread_.joinable())
        loaderThread_.join();
    stopping_ = true;
    clock_->wake();
    renderThread_.join();
    commands_.close();
}

// Any thread: a synthesizer with the card's settings at `sampleRate`, its
// SoundFont not loaded yet. Every synthesizer of the card is made here.
std::unique_ptr<SynthEngine> SoundCard::makeSynth(int sampleRate) const
{
    if (options_.channelVoices)
        return std::make_unique<PerChannelSynth>(
            *options_.channelVoices, synthOutput(), options_.stemEffectChannels, options_.synth == SynthKind::Velmora,
            [this, sampleRate](SynthEngine::Output output, std::uint16_t effectChannels) {
                return makeEngine(sampleRate, output, effectChannels);
            });
    return makeEngine(sampleRate, synthOutput(), options_.stemEffectChannels);
}

std::unique_ptr<SynthEngine> SoundCard::makeEngine(int sampleRate, SynthEngine::Output output,
                                                   std::uint16_t effectChannels) const
{
    if (options_.synth == SynthKind::Velmora)
        return std::make_unique<VelmoraSynth>(gain_, sampleRate, output, options_.effects, effectChannels);
    return std::make_unique<Synth>(gain_, sampleRate, output, options_.effects, effectChannels, options_.synthThreads);
}

// Loader thread: a fresh synthesizer is filled here, where a slow disk
// cannot hold up the audio, and handed to the render thread at a boundary.
void SoundCard::loadSoundFont(const Options& options, const std::vector<std::filesystem::path>& candidates)
{
    try {
        // An engine that is not installed is the fault, whatever the SoundFonts.
        if (const auto missing = synthUnavailable(options.synth); !missing.empty())
            throw EngineError(missing);
        std::unique_ptr<SynthEngine> synth;
        std::filesystem::path loaded;
        std::exception_ptr lastError;
        for (const auto& path : candidates) {
            try {
                auto fresh = makeSynth(options.sampleRate);
                fresh->loadSoundFont(path, options.sampleLoading);
                synth = std::move(fresh);
                loaded = path;
                break;
            } catch (const EngineError&) {
                lastError = std::current_exception();
            }
        }
        if (!synth) {
            if (lastError)
                std::rethrow_exception(lastError);
            std::string looked;
            for (const auto& path : soundFontSearchPath())
                looked += (looked.empty() ? "" : ", ") + path.string();
            throw EngineError("No General MIDI SoundFont found (looked for " + looked
                              + "). Install the Debian package fluid-soundfont-gm.");
        }
        install(std::move(synth), loaded);
        return;
    } catch (...) {
        std::lock_guard lock(loadMutex_);
        loadError_ = std::current_exception();
        loaded_ = true;
    }
    loadedCv_.notify_all();
    loadEnded();
}

// Loader thread.
void SoundCard::install(std::unique_ptr<SynthEngine> synth, const std::filesystem::path& path)
{
    commands_.run([&] {
        synth_.swap(synth);
        sequencer_.setSynth(synth_.get());
    });
    // `synth` now holds the previous synthesizer, freed here, off the render thread.
    synth.reset();
    {
        std::lock_guard lock(loadMutex_);
        soundFont_ = path;
        loadError_ = nullptr;
        loaded_ = true;
    }
    loadedCv_.notify_all();
    loadEnded();
}

void SoundCard::loadEnded()
{
    std::lock_guard lock(listenerMutex_);
    if (listener_)
        listener_();
}

void SoundCard::setSoundFontListener(std::function<void()> listener)
{
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

std::filesystem::path SoundCard::soundFont() const
{
    std::lock_guard lock(loadMutex_);
    return soundFont_;
}

void SoundCard::changeSoundFont(std::filesystem::path path, std::function<void(const std::string& error)> done)
{
    loaderThread_ = std::thread(
        [this, previous = std::move(loaderThread_), path = std::move(path), done = std::move(done)]() mutable {
            if (previous.joinable())
                previous.join();
            std::string error;
            try {
                auto synth = makeSynth(sampleRate_);
                synth->loadSoundFont(path, options_.sampleLoading);
                install(std::move(synth), path);
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (done)
                done(error);
        });
}

void SoundCard::changeSampleRate(int sampleRate)
{
    checkRate(sampleRate);
    if (sampleRate == sampleRate_)
        return;
    // Loads run in order: the one under way ends first, so the SoundFont in
    // use is the one loaded again.
    if (loaderThread_.joinable())
        loaderThread_.join();
    std::unique_ptr<SynthEngine> synth;
    if (const auto path = soundFont(); !path.empty()) {
        synth = makeSynth(sampleRate);
        synth->loadSoundFont(path, options_.sampleLoading);
    }
    std::unique_ptr<FrameSink> output = systemOutputMaker_ ? systemOutputMaker_(sampleRate) : nullptr;

    bool busy = false;
    commands_.run([&] {
        busy = sequencer_.state() != Sequencer::State::Empty || mix_.sink != nullptr;
        if (busy)
            return;
        sampleRate_ = sampleRate;
        clock_->setSampleRate(sampleRate);
        sequencer_.setSampleRate(sampleRate);
        limiter_ = dsp::TruePeakLimiter(sampleRate, kChannels, outputStage());
        drainingLimiter_ = limiter_;
        drained_.assign(static_cast<std::size_t>(limiter_.latency()) * kChannels, 0.0f);
        if (synth) {
            synth_.swap(synth);
            sequencer_.setSynth(synth_.get());
        }
        if (systemOutputMaker_)
            systemOutput_.swap(output);
    });
    // `synth` and `output` now hold the previous ones, freed here, off the render thread.
    if (busy)
        throw EngineError(
            "The sound card cannot change its rate while a song is loaded or a recorder takes its sound.");
}

std::string SoundCard::sampleFailure()
{
    std::string failure;
    commands_.run([&] {
        if (synth_)
            failure = synth_->sampleFailure();
    });
    return failure;
}

void SoundCard::requireSoundFont()
{
    std::unique_lock lock(loadMutex_);
    loadedCv_.wait(lock, [this] { return loaded_; });
    if (loadError_)
        std::rethrow_exception(loadError_);
}

AudioInput& SoundCard::recordInput()
{
    return recordInput_ ? *recordInput_ : static_cast<AudioInput&>(mix_);
}

void SoundCard::setRecordInput(std::unique_ptr<AudioInput> input)
{
    recordInput_ = std::move(input);
}

void SoundCard::setSystemOutput(std::unique_ptr<FrameSink> sink)
{
    systemOutputMaker_ = nullptr;
    commands_.run([&] { systemOutput_.swap(sink); });
    // `sink` now holds the previous output, destroyed here, off the render thread.
}

void SoundCard::setSystemOutputMaker(SystemOutputMaker make)
{
    setSystemOutput(make ? make(sampleRate_) : nullptr);
    systemOutputMaker_ = std::move(make);
}

void SoundCard::setMidiLevel(std::uint32_t level)
{
    commands_.run([&] { midiLevel_ = level; });
}

void SoundCard::setWaveLevel(std::uint32_t level)
{
    commands_.run([&] { waveLevel_ = level; });
}

void SoundCard::MixInput::attach(FrameSink* newSink)
{
    card_.commands_.run([&] { card_.switchMixSink(newSink); });
}

// Render thread, at a block boundary. The limiter's output lags the render
// by its latency: the frames rendered before this boundary that it still
// holds go to the old sink now, and the new one skips those frames.
void SoundCard::switchMixSink(FrameSink* sink)
{
    if (sink == mix_.sink)
        return;
    const int latency = outputLatencyFrames();
    if (mix_.sink && mix_.skip < latency) {
        drainingLimiter_ = limiter_;
        drainingLimiter_.flush(drained_.data());
        mix_.sink->writeFrames(drained_.data() + std::size_t(mix_.skip) * kChannels, latency - mix_.skip);
    }
    mix_.sink = sink;
    mix_.skip = latency;
}

void SoundCard::renderLoop()
{
    // Named so that a profile or top shows where the time goes.
    pthread_setname_np(pthread_self(), "velmora-render");
    commands_.bindRenderThread();
    for (;;) {
        clock_->waitForBlock();
        // Block boundary.
        commands_.drain();
        if (stopping_)
            break;
        if (clock_->blockDue(mix_.sink != nullptr)) {
            const int frames = renderBlock();
            clock_->blockRendered(mix_.sink != nullptr);
            if (frames < kBlockFrames)
                clock_->blockCameShort(kBlockFrames - frames);
        }
    }
}

SynthEngine::Output SoundCard::synthOutput() const
{
    return options_.channelStems ? SynthEngine::Output::MixAndChannelStems : SynthEngine::Output::Mix;
}

int SoundCard::renderBlock()
{
    if (synth_ && options_.channelStems)
        synth_->setStemBuffers(stemBuffers_);
    // A song that ends hard ends on a short block, so a recording of it
    // ends on its last frame.
    const int frames = sequencer_.framesDue(kBlockFrames);
    sequencer_.render(mixBlock_, frames);

    const std::uint32_t midiLevel = midiLevel_.load(std::memory_order_relaxed);
    if (midiLevel != 0xFFFFFFFFu)
        scale(mixBlock_, mixBlock_, midiLevel, frames);
    // The stems are the mix before the limiter, at the same level.
    if (options_.channelStems && mix_.sink) {
        if (!synth_)
            std::fill(stemBlocks_.begin(), stemBlocks_.end(), 0.0f);
        for (float* stem : stemBuffers_) {
            sequencer_.fade(stem, frames);
            if (midiLevel != 0xFFFFFFFFu)
                scale(stem, stem, midiLevel, frames);
        }
        mix_.sink->writeStems(stemBuffers_.data(), frames);
    }

    sequencer_.listenToMix(mixBlock_, frames);
    if (options_.limitOutput)
        limiter_.process(mixBlock_, frames);

    if (mix_.sink) {
        const int skip = std::min(mix_.skip, frames);
        mix_.skip -= skip;
        if (skip < frames)
            mix_.sink->writeFrames(mixBlock_ + std::size_t(skip) * kChannels, frames - skip);
    }

    if (systemOutput_) {
        const std::uint32_t waveLevel = waveLevel_.load(std::memory_order_relaxed);
        if (waveLevel == 0xFFFFFFFFu) {
            systemOutput_->writeFrames(mixBlock_, frames);
        } else {
            scale(mixBlock_, speakerBlock_, waveLevel, frames);
            systemOutput_->writeFrames(speakerBlock_, frames);
        }
    }
    return frames;
}

}
