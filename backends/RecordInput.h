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
#include <string>

#include "engine/AudioInput.h"
#include "engine/SoundCard.h"

namespace velmora::backends {

// UI thread, at start. Throws engine::EngineError for an unknown value or a
// capture device that is not there; the message names the variable, and
// for a missing device what was asked for and the devices there are.
std::unique_ptr<engine::AudioInput> makeRecordInput(engine::SoundCard& card);

// Takes the place of an input that could not be had, so that nothing else
// is recorded in its stead: attaching a sink throws engine::EngineError
// with `reason`, and no recording on it starts. Detaching is always fine.
class UnavailableInput final : public engine::AudioInput {
public:
    explicit UnavailableInput(std::string reason) : reason_(std::move(reason)) { }
    void attach(engine::FrameSink* sink) override;
    int sampleRate() const override;
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

}
