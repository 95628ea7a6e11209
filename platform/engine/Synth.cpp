/*
 * Owns one FluidSynth synthesizer and drives it: the constructor builds settings and synthesizer,
 * loadSoundFont gives it instruments, send changes its state with song events and render turns
 * that state into samples. Its calls must not overlap, because FluidSynth's locking is switched
 * off. An event is heard from the next rendered frame on, so callers time events by the frames
 * they render between sends.
 */
#include "platform/engine/Synth.h"

#include <fluidsynth.h>

#include <mutex>

#include "platform/engine/AudioFormat.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/SoundFontReader.h"

namespace velmora::engine {

namespace {

// FluidSynth prints its own diagnostics to stderr; our errors carry the
// message instead, and the render thread must not write to a terminal.
void quietFluidSynth()
{
    // Log functions are process-wide, so setting them once serves every instance, even when
    // several threads construct one together.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

}

void Synth::SettingsDeleter::operator()(fluid_settings_t* settings) const
{
    delete_fluid_settings(settings);
}

void Synth::SynthDeleter::operator()(fluid_synth_t* synth) const
{
    delete_fluid_synth(synth);
}

Synth::Synth(double gain, int sampleRate)
{
    quietFluidSynth();
    settings_.reset(new_fluid_settings());
    if (!settings_)
        throw EngineError("Cannot start the synthesizer: out of memory");
    fluid_settings_t* s = settings_.get();
    // These must be set before new_fluid_synth, which reads them as it builds the synthesizer.
    fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(s, "synth.gain", gain);
    fluid_settings_setint(s, "synth.reverb.active", 1);
    fluid_settings_setint(s, "synth.chorus.active", 1);
    fluid_settings_setint(s, "synth.threadsafe-api", 0);
    // With one core FluidSynth starts no render threads of its own; the work stays on the thread
    // calling render.
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    synth_.reset(new_fluid_synth(s));
    if (!synth_)
        throw EngineError("Cannot start the synthesizer (FluidSynth refused its settings)");
    useSoundFontReader(synth_.get(), s);
}

// Members are destroyed in reverse order, so synth_ goes before settings_, which must outlive it.
Synth::~Synth() = default;

void Synth::loadSoundFont(const std::filesystem::path& path)
{
    std::error_code ec;
    // With the error code, an unreadable path yields false instead of a filesystem_error, so
    // callers still get EngineError.
    if (!std::filesystem::is_regular_file(path, ec))
        throw EngineError("Cannot load SoundFont " + path.string() + ": no such file");
    // The 1 makes the channels choose their presets again, now from the new font.
    if (fluid_synth_sfload(synth_.get(), path.c_str(), 1) == FLUID_FAILED)
        throw EngineError("Cannot load SoundFont " + path.string() + ": not a valid SoundFont (SF2 or SF3) file");
}

void Synth::render(float* interleavedStereo, int frames)
{
    // Both channels share one buffer: left starts at 0, right at 1, each advancing by 2, so frame
    // 3 fills elements 6 and 7.
    fluid_synth_write_float(synth_.get(), frames, interleavedStereo, 0, 2, interleavedStereo, 1, 2);
}

void Synth::send(const midi::Event& event, const midi::Song& song)
{
    fluid_synth_t* synth = synth_.get();
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, event.data1); break;
    case 0x90:
        // In MIDI a note-on with velocity 0 means note-off.
        if (event.data2 == 0)
            fluid_synth_noteoff(synth, channel, event.data1);
        else
            fluid_synth_noteon(synth, channel, event.data1, event.data2);
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, event.data1, event.data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, event.data1, event.data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, event.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, event.data1); break;
    // Low seven bits come first: data1 0 and data2 64 give 8192, the wheel's centre.
    case 0xE0: fluid_synth_pitch_bend(synth, channel, event.data1 | (event.data2 << 7)); break;
    case 0xF0:
        // Other 0xF_ statuses and indexes past the song's payloads are ignored.
        if (event.status == 0xF0 && event.sysex() < song.sysex.size()) {
            const auto& payload = song.sysex[event.sysex()];
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(payload.data()),
                              static_cast<int>(payload.size()), nullptr, nullptr, nullptr, 0);
        }
        break;
    }
}

void Synth::resetAll()
{
    fluid_synth_system_reset(synth_.get());
}

void Synth::silence()
{
    // Here -1 means every channel.
    fluid_synth_all_sounds_off(synth_.get(), -1);
}

void Synth::releaseAll()
{
    // Held pedals would keep released notes sounding: lift them first.
    fluid_synth_t* synth = synth_.get();
    for (int channel = 0; channel < fluid_synth_count_midi_channels(synth); ++channel) {
        fluid_synth_cc(synth, channel, 64, 0);  // sustain
        fluid_synth_cc(synth, channel, 66, 0);  // sostenuto
    }
    fluid_synth_all_notes_off(synth, -1);
}

}
