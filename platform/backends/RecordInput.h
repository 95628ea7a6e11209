#pragma once

// What the recorder records is chosen by ONE environment variable:
//
//   VELMORA_AUDIO_INPUT
//     unset, empty or "mix"   the sound card's own mix: exactly what the
//                             synthesizer plays, after the MIDI level (default)
//     "capture"               the system's default capture device
//     "capture:<text>"        the first capture device whose description
//                             contains <text> (case-insensitive), e.g.
//                             "capture:Monitor of Built-in Audio"
//
// Capture records whatever that device hears, so the MIDI files must be
// audible to it (e.g. a monitor of the output the synthesizer plays on).

#include <memory>

#include "platform/engine/AudioInput.h"
#include "platform/engine/SoundCard.h"

namespace velmora::backends {

// UI thread, at start. Throws engine::EngineError for an unknown value or a
// capture device that is not there; the message names the variable.
std::unique_ptr<engine::AudioInput> makeRecordInput(engine::SoundCard& card);

}
