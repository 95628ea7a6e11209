#include "engine/synth/Modulators.h"

#include <cmath>

#include "engine/synth/PortableMath.h"

namespace velmora::synth {

namespace {

constexpr std::uint16_t kCc = 0x80;
constexpr std::uint16_t kNegative = 0x100;
constexpr std::uint16_t kBipolar = 0x200;
constexpr int kCurveShift = 10;
enum Curve { Linear = 0, Concave = 1, Convex = 2, Switch = 3 };

enum GeneralController {
    NoController = 0,
    NoteOnVelocity = 2,
    NoteOnKey = 3,
    PolyPressure = 10,
    ChannelPressure = 13,
    PitchWheel = 14,
    PitchWheelSensitivity = 16,
    Link = 127,
};

constexpr std::uint16_t src(int index, bool cc, bool negative, bool bipolar, Curve curve)
{
    return static_cast<std::uint16_t>(index | (cc ? kCc : 0) | (negative ? kNegative : 0) | (bipolar ? kBipolar : 0)
                                      | curve << kCurveShift);
}

// The concave curve of 8.2.4: 0 at 0, 1 at 1, steep near 1 (an
// attenuation that follows the loudness of the value).
float concave(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x >= 1.0f - 1.0f / 1024.0f)
        return 1.0f;
    return static_cast<float>(-(20.0 / 96.0) * math::log10((1.0 - x) * (1.0 - x)));
}

float convex(float x)
{
    return 1.0f - concave(1.0f - x);
}

float curve(int type, float x)
{
    switch (type) {
    case Concave:
        return concave(x);
    case Convex:
        return convex(x);
    case Switch:
        return x >= 0.5f ? 1.0f : 0.0f;
    default:
        return x;
    }
}

const Modulator kDefaults[] = {
    // 8.4.1 velocity to attenuation, 960 cB, negative concave.
    {src(NoteOnVelocity, false, true, false, Concave), InitialAttenuation, 960, 0, 0},
    // 8.4.2, velocity to filter cutoff, is left out: FluidSynth (2.3,
    // measured) does not apply it, and files are voiced for FluidSynth.
    // 8.4.3 channel pressure to vibrato depth.
    {src(ChannelPressure, false, false, false, Linear), VibLfoToPitch, 50, 0, 0},
    // 8.4.4 modulation wheel to vibrato depth.
    {src(1, true, false, false, Linear), VibLfoToPitch, 50, 0, 0},
    // 8.4.5 volume, 8.4.7 expression: attenuation, negative concave.
    {src(7, true, true, false, Concave), InitialAttenuation, 960, 0, 0},
    // 8.4.6 pan.
    {src(10, true, false, true, Linear), Pan, 500, 0, 0},
    {src(11, true, true, false, Concave), InitialAttenuation, 960, 0, 0},
    // 8.4.8 and 8.4.9 effects sends.
    {src(91, true, false, false, Linear), ReverbEffectsSend, 200, 0, 0},
    {src(93, true, false, false, Linear), ChorusEffectsSend, 200, 0, 0},
    // 8.4.10 pitch wheel, scaled by its sensitivity. To fine tune, as in
    // FluidSynth: a zone's own pitch-wheel modulator to fine tune is then
    // the same modulator and replaces it (amount 0 turns the bend off).
    {src(PitchWheel, false, false, true, Linear), FineTune, 12700,
     src(PitchWheelSensitivity, false, false, false, Linear), 0},
};

}

float sourceValue(std::uint16_t source, const ModulatorInputs& in, float linked)
{
    // A 7-bit value counts in 128ths, as FluidSynth reads it, so that 64 is
    // exactly the centre of a bipolar source; 127 falls just short of 1.
    constexpr float kStep = 1.0f / 128.0f;
    int index = source & 0x7F;
    float x = 0.0f;
    if (source & kCc) {
        x = in.controllers[index] * kStep;
    } else {
        switch (index) {
        case NoController:
            return 1.0f;
        case NoteOnVelocity:
            x = in.velocity * kStep;
            break;
        case NoteOnKey:
            x = in.key * kStep;
            break;
        case PolyPressure:
            x = in.polyPressure * kStep;
            break;
        case ChannelPressure:
            x = in.channelPressure * kStep;
            break;
        case PitchWheel:
            // Over 16384 steps so that the centre, 8192, is exactly half.
            x = in.pitchWheel / 16384.0f;
            break;
        case PitchWheelSensitivity:
            // In 128ths too: a range of 2 semitones bends 198 cents, as
            // FluidSynth's does.
            x = in.pitchWheelSensitivity * kStep;
            break;
        case Link:
            return linked;
        default:
            return 0.0f;
        }
    }
    if (source & kNegative)
        x = 1.0f - x;
    int type = (source >> kCurveShift) & 0x3F;
    if (!(source & kBipolar))
        return curve(type, x);
    // Bipolar: the curve mirrored about the centre.
    float y = 2.0f * x - 1.0f;
    if (type == Switch)
        return x >= 0.5f ? 1.0f : -1.0f;
    return y >= 0.0f ? curve(type, y) : -curve(type, -y);
}

std::span<const Modulator> defaultModulators()
{
    return kDefaults;
}

bool usable(const Modulator& m)
{
    auto known = [](std::uint16_t s) {
        int index = s & 0x7F;
        if ((s >> kCurveShift) > Switch)
            return false;
        if (s & kCc)
            return index != 0 && index != 6 && !(index >= 32 && index <= 63) && index != 98 && index != 99
                && index != 100 && index != 101 && !(index >= 120 && index <= 127);
        return index == NoController || index == NoteOnVelocity || index == NoteOnKey || index == PolyPressure
            || index == ChannelPressure || index == PitchWheel || index == PitchWheelSensitivity || index == Link;
    };
    if (!known(m.source) || !known(m.amountSource) || ((m.amountSource & 0x7F) == Link && !(m.amountSource & kCc)))
        return false;
    if (m.transform != 0 && m.transform != 2)
        return false;
    if (m.destination & 0x8000)
        return true;
    return m.destination < GenCount;
}

}
