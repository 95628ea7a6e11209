#include "engine/VelmoraSynth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/EngineError.h"
#include "engine/VelmoraSoundFonts.h"
#include "engine/synth/Synthesizer.h"
#include "engine/synth/effects/Chorus.h"
#include "engine/synth/effects/Reverb.h"

namespace velmora::engine {

namespace {

// The longest system exclusive message passed on; longer ones are dropped
// (GM, GS and XG messages are a few dozen bytes).
constexpr std::size_t kMaxSysexBytes = 4096;
// Within the room the synthesizer reserves for its queue of messages and
// their bytes: more between two renders are applied first (makeRoomFor).
constexpr int kMaxQueued = 4096;
constexpr std::size_t kMaxQueuedBytes = 32768;

// A reverb or chorus as a synthesizer's effect unit, adding its wet sound
// to its bus's dry sound.
template <class Effect>
class EffectUnitOf final : public synth::EffectUnit {
public:
    template <class Settings>
    EffectUnitOf(int sampleRate, const Settings& settings) : effect_(sampleRate, settings)
    { }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) override
    {
        effect_.process(inLeft, inRight, outLeft, outRight, frames);
    }
    void clear() override { effect_.reset(); }

private:
    Effect effect_;
};

// Makes a unit for each effects bus in turn (the mix's, or MIDI channel 1's,
// 2's...), none for the buses of `channels` not set.
template <class Effect, class Settings>
std::function<std::unique_ptr<synth::EffectUnit>()> effectMaker(int sampleRate, Settings settings,
                                                                std::uint16_t channels)
{
    return [sampleRate, settings, channels, bus = 0]() mutable -> std::unique_ptr<synth::EffectUnit> {
        const bool wanted = (channels >> (bus++ % 16)) & 1;
        if (!wanted)
            return nullptr;
        return std::make_unique<EffectUnitOf<Effect>>(sampleRate, settings);
    };
}

}

VelmoraSynth::VelmoraSynth(double gain, int sampleRate, Output output, const EffectLevels& effects,
                           std::uint16_t effectChannels)
    : gain_(gain)
    , sampleRate_(sampleRate)
    , output_(output)
    , effects_(effects)
    , effectChannels_(output == Output::MixAndChannelStems ? effectChannels : std::uint16_t{0xFFFF})
{
    sysex_.reserve(kMaxSysexBytes + 2);
    if (const char* grid = std::getenv("VELMORA_SYNTH_EVENT_GRID"))
        eventGrid_ = std::clamp(std::atoi(grid), 0, 4096);
}

VelmoraSynth::~VelmoraSynth() = default;

void VelmoraSynth::loadSoundFont(const std::filesystem::path& path, SampleLoading)
{
    if (synth_)
        throw EngineError("Cannot load SoundFont " + path.string() + ": the synthesizer has one already");
    auto font = velmoraSoundFont(path);
    synth::Settings settings;
    settings.sampleRate = sampleRate_;
    settings.gain = static_cast<float>(gain_);
    settings.stems = output_ == Output::MixAndChannelStems;
    // The effects' own levels are FluidSynth's defaults; EffectLevels scale them.
    const double reverb = effects_.reverb.value_or(1.0);
    const double chorus = effects_.chorus.value_or(1.0);
    if (reverb > 0) {
        synth::ReverbSettings r;
        r.level *= reverb;
        settings.makeReverb = effectMaker<synth::Reverb>(sampleRate_, r, effectChannels_);
    }
    if (chorus > 0) {
        synth::ChorusSettings c;
        c.level *= chorus;
        settings.makeChorus = effectMaker<synth::Chorus>(sampleRate_, c, effectChannels_);
    }
    try {
        synth_ = std::make_unique<synth::Synthesizer>(std::move(font), settings);
    } catch (const std::bad_alloc&) {
        throw EngineError("Cannot load SoundFont " + path.string() + ": out of memory");
    }
}

void VelmoraSynth::render(float* interleavedStereo, int frames, int)
{
    if (!synth_) {
        std::fill(interleavedStereo, interleavedStereo + 2 * frames, 0.0f);
        return;
    }
    rendered_ += frames;
    queued_ = 0;
    queuedBytes_ = 0;
    queuedLatest_ = 0;
    if (output_ == Output::Mix) {
        synth_->render(interleavedStereo, frames);
        return;
    }
    synth::Synthesizer::Stems stems{};
    for (int c = 0; c < kStemChannels; ++c)
        if (stems_[c])
            stems[c] = stems_[c] + 2 * stemFrames_;
    synth_->render(interleavedStereo, stems, frames);
    stemFrames_ += frames;
}

void VelmoraSynth::setStemBuffers(const StemBuffers& buffers)
{
    stems_ = buffers;
    stemFrames_ = 0;
}

void VelmoraSynth::send(const midi::Event& event, const midi::Song& song, int frameOffset)
{
    if (!synth_)
        return;
    if (eventGrid_ > 0) {
        const std::int64_t at = rendered_ + frameOffset;
        frameOffset = static_cast<int>((at + eventGrid_ - 1) / eventGrid_ * eventGrid_ - rendered_);
    }
    const auto status = static_cast<std::uint8_t>(event.status);
    const auto data1 = static_cast<std::uint8_t>(event.data1);
    const auto data2 = static_cast<std::uint8_t>(event.data2);
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: {
        const std::uint8_t bytes[] = {status, data1};
        sendBytes(frameOffset, bytes, 2);
        break;
    }
    case 0xF0:
        if (status == 0xF0 && event.sysex() < song.sysex.size()) {
            const auto& payload = song.sysex[event.sysex()];
            if (payload.size() > kMaxSysexBytes)
                break;
            sysex_.clear();
            sysex_.push_back(0xF0);
            sysex_.insert(sysex_.end(), payload.begin(), payload.end());
            sysex_.push_back(0xF7);
            sendBytes(frameOffset, sysex_.data(), sysex_.size());
        }
        break;
    default: {
        const std::uint8_t bytes[] = {status, data1, data2};
        sendBytes(frameOffset, bytes, 3);
        break;
    }
    }
}

void VelmoraSynth::sendBytes(int frameOffset, const std::uint8_t* bytes, std::size_t size)
{
    makeRoomFor(frameOffset, size);
    synth_->send(frameOffset, bytes, size);
    ++queued_;
    if (size > 3)
        queuedBytes_ += size;
    queuedLatest_ = std::max(queuedLatest_, frameOffset);
}

// A song played from its middle sends everything before that point but its
// notes at once, with no render between (Sequencer::rewindTo): thousands of
// controller changes in a long song. Before they outgrow the room the
// synthesizer reserved (growing it would allocate on the render thread),
// one frame is rendered and dropped, which applies them: after the reset
// that precedes them nothing sounds, and later offsets count from the next
// render as before.
void VelmoraSynth::makeRoomFor(int frameOffset, std::size_t bytes)
{
    if (queued_ < kMaxQueued && queuedBytes_ + bytes <= kMaxQueuedBytes)
        return;
    if (frameOffset > 0 || queuedLatest_ > 0)
        return;  // within one block of a song: never this many
    float dropped[2];
    rendered_ += 1;
    synth_->render(dropped, 1);
    queued_ = 0;
    queuedBytes_ = 0;
}

void VelmoraSynth::resetAll()
{
    if (synth_)
        synth_->resetAll();
}

void VelmoraSynth::silence()
{
    if (synth_)
        synth_->silence();
}

void VelmoraSynth::releaseAll()
{
    if (synth_)
        synth_->releaseAll();
}

}
