#pragma once

// RAII owner of one FluidSynth instance with the card's settings. Built and
// loaded on a loader thread, then used by the render thread only (FluidSynth's
// own locking is off: one thread at a time touches it).

#include <filesystem>
#include <memory>

#include "platform/engine/AudioFormat.h"
#include "platform/midi/MidiFile.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace velmora::engine {

class Synth {
public:
    // Output gain: at the window's start-up MIDI level (50 of 255) typical
    // files through FluidR3_GM measure about -18 LUFS integrated, a
    // comfortable loudness. Higher levels are louder until the card's
    // limiter holds the peaks.
    static constexpr double kDefaultGain = 6.3;

    // A synthesizer with no SoundFont yet, rendering at `sampleRate`.
    // Throws EngineError.
    explicit Synth(double gain = kDefaultGain, int sampleRate = kSampleRate);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Throws EngineError naming the file.
    void loadSoundFont(const std::filesystem::path& path);

    // Renders interleaved stereo frames at the synthesizer's rate.
    void render(float* interleavedStereo, int frames);

    // Sends one song event (channel message or system exclusive).
    void send(const midi::Event& event, const midi::Song& song);

    // All notes off and controllers, programs and effects reset, as a GM reset.
    void resetAll();
    // Voices stop at once (pause, stop).
    void silence();
    // Pedals up and sounding notes enter their release (a song's end).
    void releaseAll();

    _fluid_synth_t* handle() const { return synth_.get(); }

private:
    struct SettingsDeleter { void operator()(_fluid_hashtable_t* settings) const; };
    struct SynthDeleter { void operator()(_fluid_synth_t* synth) const; };

    std::unique_ptr<_fluid_hashtable_t, SettingsDeleter> settings_;
    std::unique_ptr<_fluid_synth_t, SynthDeleter> synth_;
};

}
