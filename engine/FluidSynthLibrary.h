#pragma once

// FluidSynth, loaded from libfluidsynth.so.3 the first time a synthesizer of
// its kind is asked for: no program links it, so a machine that converts
// only with Velmora's own engine needs no FluidSynth (nor the sound servers
// and desktop libraries the distribution builds it with). The functions are
// those of the installed headers, called through one table.
//
// VELMORA_FLUIDSYNTH_LIBRARY names another file to load instead; it is for
// tests, which point it at a file that is not there.

#include <fluidsynth.h>

#include <string>

namespace velmora::engine {

// Every FluidSynth function the program calls.
#define VELMORA_FLUIDSYNTH_FUNCTIONS(F)                                                                                \
    F(new_fluid_settings)                                                                                              \
    F(delete_fluid_settings)                                                                                           \
    F(fluid_settings_setint)                                                                                           \
    F(fluid_settings_setnum)                                                                                           \
    F(fluid_settings_getnum_range)                                                                                     \
    F(fluid_set_log_function)                                                                                          \
    F(new_fluid_synth)                                                                                                 \
    F(delete_fluid_synth)                                                                                              \
    F(new_fluid_defsfloader)                                                                                           \
    F(fluid_sfloader_set_callbacks)                                                                                    \
    F(fluid_synth_add_sfloader)                                                                                        \
    F(fluid_synth_sfload)                                                                                              \
    F(fluid_synth_get_sfont)                                                                                           \
    F(fluid_synth_add_sfont)                                                                                           \
    F(fluid_synth_remove_sfont)                                                                                        \
    F(fluid_synth_get_channel_preset)                                                                                  \
    F(fluid_preset_get_banknum)                                                                                        \
    F(fluid_preset_get_num)                                                                                            \
    F(fluid_synth_get_reverb_group_level)                                                                              \
    F(fluid_synth_set_reverb_group_level)                                                                              \
    F(fluid_synth_get_chorus_group_level)                                                                              \
    F(fluid_synth_set_chorus_group_level)                                                                              \
    F(fluid_synth_reverb_on)                                                                                           \
    F(fluid_synth_chorus_on)                                                                                           \
    F(fluid_synth_write_float)                                                                                         \
    F(fluid_synth_process)                                                                                             \
    F(fluid_synth_noteon)                                                                                              \
    F(fluid_synth_noteoff)                                                                                             \
    F(fluid_synth_key_pressure)                                                                                        \
    F(fluid_synth_cc)                                                                                                  \
    F(fluid_synth_program_change)                                                                                      \
    F(fluid_synth_channel_pressure)                                                                                    \
    F(fluid_synth_pitch_bend)                                                                                          \
    F(fluid_synth_sysex)                                                                                               \
    F(fluid_synth_system_reset)                                                                                        \
    F(fluid_synth_all_sounds_off)                                                                                      \
    F(fluid_synth_all_notes_off)                                                                                       \
    F(fluid_synth_count_midi_channels)

struct FluidSynthLibrary {
#define VELMORA_FLUIDSYNTH_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_FLUIDSYNTH_FUNCTIONS(VELMORA_FLUIDSYNTH_MEMBER)
#undef VELMORA_FLUIDSYNTH_MEMBER

    // The loaded library, for symbols of the libraries it brings along.
    void* handle = nullptr;
};

// The library's file name as the dynamic loader looks it up.
inline constexpr const char* kFluidSynthLibraryName = "libfluidsynth.so.3";

// Loads the library on the first call (once per process, any thread) and
// returns its table. Throws EngineError saying what is missing and what to
// install when it cannot be loaded.
const FluidSynthLibrary& fluidSynth();

// A function of FluidSynth or of a library it brings along (OpenMP's,
// GLib's), or null when there is none. Once fluidSynth() has succeeded.
void* fluidSynthSymbol(const char* name);

// Why FluidSynth cannot be used (the message fluidSynth() throws), or
// empty when it can. Loads it as fluidSynth() does.
std::string fluidSynthUnavailable();

}
