#pragma once

// The SoundFont generators: what each number of a zone's generator list
// means, its value when no zone sets it, and the range a voice clamps the
// sum of zones and modulators to.

#include <array>
#include <cstdint>

namespace velmora::synth {

enum Gen : int {
    StartAddrsOffset = 0,
    EndAddrsOffset = 1,
    StartloopAddrsOffset = 2,
    EndloopAddrsOffset = 3,
    StartAddrsCoarseOffset = 4,
    ModLfoToPitch = 5,
    VibLfoToPitch = 6,
    ModEnvToPitch = 7,
    InitialFilterFc = 8,
    InitialFilterQ = 9,
    ModLfoToFilterFc = 10,
    ModEnvToFilterFc = 11,
    EndAddrsCoarseOffset = 12,
    ModLfoToVolume = 13,
    ChorusEffectsSend = 15,
    ReverbEffectsSend = 16,
    Pan = 17,
    DelayModLfo = 21,
    FreqModLfo = 22,
    DelayVibLfo = 23,
    FreqVibLfo = 24,
    DelayModEnv = 25,
    AttackModEnv = 26,
    HoldModEnv = 27,
    DecayModEnv = 28,
    SustainModEnv = 29,
    ReleaseModEnv = 30,
    KeynumToModEnvHold = 31,
    KeynumToModEnvDecay = 32,
    DelayVolEnv = 33,
    AttackVolEnv = 34,
    HoldVolEnv = 35,
    DecayVolEnv = 36,
    SustainVolEnv = 37,
    ReleaseVolEnv = 38,
    KeynumToVolEnvHold = 39,
    KeynumToVolEnvDecay = 40,
    InstrumentId = 41,
    KeyRange = 43,
    VelRange = 44,
    StartloopAddrsCoarseOffset = 45,
    Keynum = 46,
    Velocity = 47,
    InitialAttenuation = 48,
    EndloopAddrsCoarseOffset = 50,
    CoarseTune = 51,
    FineTune = 52,
    SampleId = 53,
    SampleModes = 54,
    ScaleTuning = 56,
    ExclusiveClass = 57,
    OverridingRootKey = 58,
    // Not a file's generator (a file's modulator may still name it): cents
    // added to the pitch.
    InitialPitch = 59,
    GenCount = 60,
};

struct GenInfo {
    std::int16_t defaultValue;
    std::int16_t min;
    std::int16_t max;
    bool presetLevel;  // a preset zone may add to it
};

// Indexed by Gen.
inline constexpr std::array<GenInfo, GenCount> kGenInfo = [] {
    std::array<GenInfo, GenCount> t{};
    for (auto& g : t)
        g = {0, -32768, 32767, true};
    auto set = [&](int gen, int def, int lo, int hi, bool preset = true) {
        t[gen] = {static_cast<std::int16_t>(def), static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi), preset};
    };
    for (int g : {StartAddrsOffset, EndAddrsOffset, StartloopAddrsOffset, EndloopAddrsOffset, StartAddrsCoarseOffset,
                  EndAddrsCoarseOffset, StartloopAddrsCoarseOffset, EndloopAddrsCoarseOffset})
        set(g, 0, -32768, 32767, false);
    set(ModLfoToPitch, 0, -12000, 12000);
    set(VibLfoToPitch, 0, -12000, 12000);
    set(ModEnvToPitch, 0, -12000, 12000);
    set(InitialFilterFc, 13500, 1500, 13500);
    set(InitialFilterQ, 0, 0, 960);
    set(ModLfoToFilterFc, 0, -12000, 12000);
    set(ModEnvToFilterFc, 0, -12000, 12000);
    set(ModLfoToVolume, 0, -960, 960);
    set(ChorusEffectsSend, 0, 0, 1000);
    set(ReverbEffectsSend, 0, 0, 1000);
    set(Pan, 0, -500, 500);
    set(DelayModLfo, -12000, -12000, 5000);
    set(FreqModLfo, 0, -16000, 4500);
    set(DelayVibLfo, -12000, -12000, 5000);
    set(FreqVibLfo, 0, -16000, 4500);
    set(DelayModEnv, -12000, -12000, 5000);
    set(AttackModEnv, -12000, -12000, 8000);
    set(HoldModEnv, -12000, -12000, 5000);
    set(DecayModEnv, -12000, -12000, 8000);
    set(SustainModEnv, 0, 0, 1000);
    set(ReleaseModEnv, -12000, -12000, 8000);
    set(KeynumToModEnvHold, 0, -1200, 1200);
    set(KeynumToModEnvDecay, 0, -1200, 1200);
    set(DelayVolEnv, -12000, -12000, 5000);
    set(AttackVolEnv, -12000, -12000, 8000);
    set(HoldVolEnv, -12000, -12000, 5000);
    set(DecayVolEnv, -12000, -12000, 8000);
    set(SustainVolEnv, 0, 0, 1440);
    set(ReleaseVolEnv, -12000, -12000, 8000);
    set(KeynumToVolEnvHold, 0, -1200, 1200);
    set(KeynumToVolEnvDecay, 0, -1200, 1200);
    set(InstrumentId, 0, 0, 32767, false);
    set(KeyRange, 0, 0, 32767, false);
    set(VelRange, 0, 0, 32767, false);
    set(Keynum, -1, -1, 127, false);
    set(Velocity, -1, -1, 127, false);
    set(InitialAttenuation, 0, 0, 1440);
    set(CoarseTune, 0, -120, 120);
    // Not held to the format's -99 to 99: FluidSynth plays any fine tune,
    // and the pitch wheel's modulator bends through it (2400 cents at a
    // range of 24 semitones).
    set(FineTune, 0, -32768, 32767);
    set(SampleId, 0, 0, 32767, false);
    set(SampleModes, 0, 0, 3, false);
    set(ScaleTuning, 100, 0, 1200);
    set(ExclusiveClass, 0, 0, 127, false);
    set(OverridingRootKey, -1, -1, 127, false);
    set(InitialPitch, 0, -32768, 32767, false);
    return t;
}();

}
