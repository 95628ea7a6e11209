#pragma once

// The sound card as both front ends use it: the engine's card and clocks,
// the SoundFonts it looks for and the check of a named one
// (engine::soundFontCandidates, engine::soundFontFault), the error it
// throws (engine::EngineError), the one rule for the rate a recording
// renders at, and the window's card.

#include "engine/AudioFormat.h"
#include "engine/Clock.h"
#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/soundfont/SoundFontCheck.h"

namespace velmora::render {

// The rate a card renders a recording of `formatRate` Hz at: the format's
// own (or twice it, for the 16 kHz formats), so the recorder has nothing to
// resample and the synthesizer renders no more than the recording keeps;
// above the synthesizer's highest rate, that, resampled up.
int cardRateFor(int formatRate);

// The window's card at `sampleRate`, with the engine VELMORA_SYNTH names
// (else engine::kDefaultSynth). Throws engine::EngineError naming the
// variable when it names no engine.
engine::SoundCardOptions windowCardOptions(int sampleRate);

}
