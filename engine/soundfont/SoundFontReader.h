#pragma once

// How a synthesizer reads SoundFont files: as FluidSynth's own loader does
// (stdio), except for the one large read of a file's samples. Loading on
// demand (OnDemandSamples), that read is left to the samples' first notes;
// read whole, its buffer is first backed by huge pages where the kernel
// allows: 142 MB of samples then cost about 70 page faults instead of 35,000.

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace velmora::engine {

// Before the synthesizer's first SoundFont is loaded.
void useSoundFontReader(_fluid_synth_t* synth, _fluid_hashtable_t* settings);

}
