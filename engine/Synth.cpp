#include "engine/Synth.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/AudioFormat.h"
#include "engine/EngineError.h"
#include "engine/FluidSynthLibrary.h"
#include "engine/soundfont/SoundFontPool.h"
#include "engine/soundfont/SoundFontReader.h"

namespace velmora::engine {

namespace {

// Channel stems are made in pieces of this many frames.
constexpr int kStemChunkFrames = 256;
constexpr std::chrono::milliseconds kThreadStartWait{20};

// FluidSynth prints its own diagnostics to stderr; our errors carry the
// message instead, and the render thread must not write to a terminal.
void quietFluidSynth(const FluidSynthLibrary& lib)
{
    static std::once_flag once;
    std::call_once(once, [&lib] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            lib.fluid_set_log_function(level, nullptr, nullptr);
    });
}

}

void Synth::SettingsDeleter::operator()(fluid_settings_t* settings) const
{
    fluidSynth().delete_fluid_settings(settings);
}

void Synth::SynthDeleter::operator()(fluid_synth_t* synth) const
{
    fluidSynth().delete_fluid_synth(synth);
}

Synth::Synth(double gain, int sampleRate, Output output, const EffectLevels& effects, std::uint16_t effectChannels,
             int threads)
    : lib_(fluidSynth())
    , output_(output)
    , sampleRate_(sampleRate)
{
    quietFluidSynth(lib_);
    settings_.reset(lib_.new_fluid_settings());
    if (!settings_)
        throw EngineError("Cannot start the synthesizer: out of memory");
    fluid_settings_t* s = settings_.get();
    lib_.fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
    lib_.fluid_settings_setnum(s, "synth.gain", gain);
    lib_.fluid_settings_setint(s, "synth.reverb.active", 1);
    lib_.fluid_settings_setint(s, "synth.chorus.active", 1);
    lib_.fluid_settings_setint(s, "synth.threadsafe-api", 0);
    lib_.fluid_settings_setint(s, "synth.cpu-cores", std::max(1, threads));
    if (output == Output::MixAndChannelStems) {
        // MIDI channel c plays into output pair c and effects unit c.
        lib_.fluid_settings_setint(s, "synth.audio-channels", kStemChannels);
        lib_.fluid_settings_setint(s, "synth.audio-groups", kStemChannels);
        lib_.fluid_settings_setint(s, "synth.effects-groups", kStemChannels);
    }
    synth_.reset(lib_.new_fluid_synth(s));
    if (!synth_)
        throw EngineError("Cannot start the synthesizer (FluidSynth refused its settings)");
    if (threads > 1) {
        // FluidSynth's extra render threads must be asleep, waiting for
        // work, before the first note: one that reaches its loop while
        // voices play takes some of them outside a render pass and mixes
        // them in where they do not belong (seen as whole notes that differ
        // between two runs). A thread starts within microseconds; this
        // waits far longer, once per synthesizer.
        std::this_thread::sleep_for(kThreadStartWait);
    }
    useSoundFontReader(synth_.get(), s);
    // Every effects group (one per stem) starts at the same level.
    double level = 0;
    if (effects.reverb && lib_.fluid_synth_get_reverb_group_level(synth_.get(), 0, &level) == FLUID_OK)
        lib_.fluid_synth_set_reverb_group_level(synth_.get(), -1, level * *effects.reverb);
    if (effects.chorus && lib_.fluid_synth_get_chorus_group_level(synth_.get(), 0, &level) == FLUID_OK)
        lib_.fluid_synth_set_chorus_group_level(synth_.get(), -1, level * *effects.chorus);

    if (output == Output::MixAndChannelStems) {
        planar_.assign(static_cast<std::size_t>(2 * kStemChannels * kStemChunkFrames), 0.0f);
        for (int i = 0; i < 2 * kStemChannels; ++i)
            dry_[i] = planar_.data() + static_cast<std::ptrdiff_t>(i) * kStemChunkFrames;
        for (int c = 0; c < kStemChannels; ++c) {
            // Reverb, then chorus, each into the channel's own pair.
            for (int effect = 0; effect < 2; ++effect) {
                effects_[4 * c + 2 * effect] = dry_[2 * c];
                effects_[4 * c + 2 * effect + 1] = dry_[2 * c + 1];
            }
            // A reverb and a chorus modulate their delays with oscillators
            // that run from the synthesizer's start. A channel's units run
            // from there too, even before it plays, so that they stay in
            // step with the shared units of a mix without stems: the stems'
            // sum is then that mix. A channel that never plays needs none.
            const bool on = (effectChannels >> c) & 1;
            lib_.fluid_synth_reverb_on(synth_.get(), c, on);
            lib_.fluid_synth_chorus_on(synth_.get(), c, on);
        }
    }
}

Synth::~Synth()
{
    // The borrowed SoundFont leaves before the synthesizer is deleted, which
    // would delete it too; its voices let go of its samples then.
    returnSoundFont();
}

void Synth::returnSoundFont()
{
    if (!soundFont_)
        return;
    lib_.fluid_synth_remove_sfont(synth_.get(), soundFont_->soundFont());
    synth_.reset();
    samples_ = nullptr;
    soundFont_.reset();
}

void Synth::loadSoundFont(const std::filesystem::path& path, SampleLoading loading)
{
    if (soundFont_)
        throw EngineError("Cannot load SoundFont " + path.string() + ": the synthesizer has one already");
    auto lease = borrowSoundFont(path, loading);
    if (lib_.fluid_synth_add_sfont(synth_.get(), lease->soundFont()) == FLUID_FAILED)
        throw EngineError("Cannot load SoundFont " + path.string() + ": out of memory");
    soundFont_ = std::move(lease);
    samples_ = soundFont_->samples();
}

std::string Synth::sampleFailure() const
{
    return samples_ ? samples_->failure() : std::string();
}

// A note plays the samples of its channel's preset at the moment it starts,
// whatever selected it (program and bank, a reset, a drum part change).
void Synth::prepareChannel(int channel)
{
    fluid_preset_t* preset = lib_.fluid_synth_get_channel_preset(synth_.get(), channel);
    if (!preset || static_cast<std::size_t>(channel) >= prepared_.size() || preset == prepared_[channel])
        return;
    samples_->fillPreset(lib_.fluid_preset_get_banknum(preset), lib_.fluid_preset_get_num(preset));
    prepared_[channel] = preset;
}

void Synth::render(float* interleavedStereo, int frames, int unchanged)
{
    if (output_ == Output::MixAndChannelStems) {
        renderStems(interleavedStereo, frames);
        return;
    }
    const int handed = std::min(frames, aheadFrames_);
    if (handed > 0) {
        std::copy_n(ahead_.data() + 2 * aheadFrom_, 2 * handed, interleavedStereo);
        aheadFrom_ += handed;
        aheadFrames_ -= handed;
    }
    const int wanted = frames - handed;
    if (wanted == 0)
        return;
    float* out = interleavedStereo + 2 * handed;
    const int rendered = std::max(wanted, std::min(unchanged - handed, kAheadFrames));
    if (rendered == wanted) {
        lib_.fluid_synth_write_float(synth_.get(), wanted, out, 0, 2, out, 1, 2);
        return;
    }
    // FluidSynth renders whole blocks of 64 frames and keeps what a call
    // leaves of one for the next: one call of many frames makes the same
    // samples as several that add up to it.
    ahead_.resize(2 * static_cast<std::size_t>(rendered));
    lib_.fluid_synth_write_float(synth_.get(), rendered, ahead_.data(), 0, 2, ahead_.data(), 1, 2);
    std::copy_n(ahead_.data(), 2 * wanted, out);
    aheadFrom_ = wanted;
    aheadFrames_ = rendered - wanted;
}

void Synth::setStemBuffers(const StemBuffers& buffers)
{
    stems_ = buffers;
    stemFrames_ = 0;
}

void Synth::renderStems(float* mix, int frames)
{
    for (int done = 0; done < frames;) {
        const int n = std::min(kStemChunkFrames, frames - done);
        std::fill(planar_.begin(), planar_.end(), 0.0f);
        lib_.fluid_synth_process(synth_.get(), n, static_cast<int>(effects_.size()), effects_.data(),
                                 static_cast<int>(dry_.size()), dry_.data());
        float* out = mix + 2 * done;
        std::fill(out, out + 2 * n, 0.0f);
        for (int c = 0; c < kStemChannels; ++c) {
            const float* left = dry_[2 * c];
            const float* right = dry_[2 * c + 1];
            for (int i = 0; i < n; ++i) {
                out[2 * i] += left[i];
                out[2 * i + 1] += right[i];
            }
            if (float* stem = stems_[c]) {
                stem += 2 * stemFrames_;
                for (int i = 0; i < n; ++i) {
                    stem[2 * i] = left[i];
                    stem[2 * i + 1] = right[i];
                }
            }
        }
        stemFrames_ += n;
        done += n;
    }
}

void Synth::send(const midi::Event& event, const midi::Song& song, int)
{
    fluid_synth_t* synth = synth_.get();
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80:
        lib_.fluid_synth_noteoff(synth, channel, event.data1);
        break;
    case 0x90:
        if (event.data2 == 0) {
            lib_.fluid_synth_noteoff(synth, channel, event.data1);
            break;
        }
        if (samples_)
            prepareChannel(channel);
        lib_.fluid_synth_noteon(synth, channel, event.data1, event.data2);
        break;
    case 0xA0:
        lib_.fluid_synth_key_pressure(synth, channel, event.data1, event.data2);
        break;
    case 0xB0:
        lib_.fluid_synth_cc(synth, channel, event.data1, event.data2);
        break;
    case 0xC0:
        lib_.fluid_synth_program_change(synth, channel, event.data1);
        break;
    case 0xD0:
        lib_.fluid_synth_channel_pressure(synth, channel, event.data1);
        break;
    case 0xE0:
        lib_.fluid_synth_pitch_bend(synth, channel, event.data1 | (event.data2 << 7));
        break;
    case 0xF0:
        if (event.status == 0xF0 && event.sysex() < song.sysex.size()) {
            const auto& payload = song.sysex[event.sysex()];
            lib_.fluid_synth_sysex(synth, reinterpret_cast<const char*>(payload.data()),
                                   static_cast<int>(payload.size()), nullptr, nullptr, nullptr, 0);
        }
        break;
    }
}

void Synth::resetAll()
{
    lib_.fluid_synth_system_reset(synth_.get());
}

void Synth::silence()
{
    lib_.fluid_synth_all_sounds_off(synth_.get(), -1);
}

void Synth::releaseAll()
{
    // Held pedals would keep released notes sounding: lift them first.
    fluid_synth_t* synth = synth_.get();
    for (int channel = 0; channel < lib_.fluid_synth_count_midi_channels(synth); ++channel) {
        lib_.fluid_synth_cc(synth, channel, 64, 0);  // sustain
        lib_.fluid_synth_cc(synth, channel, 66, 0);  // sostenuto
    }
    lib_.fluid_synth_all_notes_off(synth, -1);
}

}
