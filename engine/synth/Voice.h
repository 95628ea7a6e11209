#pragma once

// One sounding sample: its zone's generators and modulators, what they
// come to under its channel's controllers, and its envelopes and LFOs.
// The per-frame state (phase, filter, gain ramp) lives in VoicePool's
// arrays, by slot.

#include <cstdint>

#include "engine/synth/Envelope.h"
#include "engine/synth/Modulators.h"
#include "engine/synth/VoiceSetup.h"

namespace velmora::synth {

struct Voice {
    enum class State : std::uint8_t { Free, On, Sustained, Released };
    State state = State::Free;
    bool sostenuto = false;  // held by the sostenuto pedal when let go
    bool finished = false;   // a sample without loop played to its end
    bool looped = false;
    std::uint8_t loopMode = 0;
    int channel = 0;
    int key = 60;
    int velocity = 100;
    int exclusiveClass = 0;
    std::uint64_t noteId = 0;     // which note-on started it; later ones higher
    std::int64_t startedAt = 0;   // synthesizer frame it started on
    std::int64_t releaseAt = -1;  // a note-off put off until this frame, or -1

    VoiceSetup setup;

    // The sample: its first frame's index in the SoundFont's frames, and
    // the rest relative to it.
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;

    // What the generators and modulators come to.
    double pitchCents = 0;   // from the sample's root key, before LFOs and envelope
    double rateRatio = 1;    // sample rate over output rate
    double attenuation = 0;  // centibels
    double fcCents = 13500, qCb = 0;
    double modLfoToPitch = 0, vibLfoToPitch = 0, modEnvToPitch = 0;
    double modLfoToFc = 0, modEnvToFc = 0, modLfoToVolume = 0;
    float panLeft = 0.70710678f, panRight = 0.70710678f;
    float reverb = 0, chorus = 0;

    Envelope volEnv, modEnv;
    Lfo modLfo, vibLfo;
    double modLfoValue = 0, vibLfoValue = 0;         // for the current control block
    double portamentoCents = 0, portamentoStep = 0;  // glide left, and per frame

    int planFrame = 0;    // control block frame the envelopes have reached
    int lfoFrame = 0;     // control block frame the LFOs have reached
    float ampTarget = 0;  // gain at the end of the control block
    // The last inputs of the filter's coefficients and of the phase step,
    // to skip working them out again unchanged.
    double filterCents = 0, filterHz = -1, filterQ = -1;
    double filterResonance = 1, filterPassband = 1;  // from filterQ
    double stepCents = 0, step = 0;
    double targetCb = 0, targetGain = 0;
};

}
