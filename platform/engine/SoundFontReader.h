#pragma once

// How a synthesizer reads SoundFont files: as FluidSynth's own loader does
// (stdio), except that the one large read of a file's samples first asks the
// kernel to back its buffer with huge pages. 142 MB of samples then cost
// about 70 page faults instead of 35,000, a fifth of a second of CPU less on
// each load.

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace velmora::engine {

// Before the synthesizer's first SoundFont is loaded.
void useSoundFontReader(_fluid_synth_t* synth, _fluid_hashtable_t* settings);

}
