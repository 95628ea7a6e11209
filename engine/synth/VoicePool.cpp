#include "engine/synth/VoicePool.h"

#include <algorithm>
#include <cmath>

#include "engine/synth/PortableMath.h"

namespace velmora::synth {

namespace {

// An initialAttenuation generator counts 0.4 cB a step, as the hardware the
// format comes from and FluidSynth do; modulators count whole centibels.
constexpr double kAttenuationGenFactor = 0.4;
// Below this gain (-100 dB) a releasing voice is inaudible and ends.
constexpr float kSilent = 1e-5f;
// Lowest note of the LFO and filter frequency scale (cents 0), in Hz.
constexpr double kCentsZeroHz = 8.17579891564;
constexpr double kPi = 3.14159265358979323846;
// A voice cut by its exclusive class releases as if its release were -200
// timecents (2^(-1/6) s over the envelope's 96 dB, about 108 dB a second),
// whatever its own: FluidSynth lets a cut note die away so.
constexpr double kCutSeconds = 0.8908987181403393;

double centsToHz(double cents)
{
    return kCentsZeroHz * math::exp2(cents / 1200.0);
}

double clampGen(int gen, double value)
{
    return std::clamp<double>(value, kGenInfo[gen].min, kGenInfo[gen].max);
}

}

VoicePool::VoicePool(const float* samples, int polyphony, int sampleRate, float gain, SimdPath path)
    : samples_(samples)
    , polyphony_(std::max(1, polyphony))
    , sampleRate_(sampleRate)
    , gain_(gain)
    , kernel_(groupKernel(path))
    , interpolateKernel_(interpolateKernel(path))
{
    int slots = (polyphony_ + kLanes - 1) / kLanes * kLanes;
    voices_.resize(slots);
    groupActive_.assign(slots / kLanes, 0);
    for (auto* a : {&anchor_, &phaseStep_})
        a->assign(slots, 0.0);
    anchorFrame_.assign(slots, 0);
    for (auto* a : {&b0_, &b1_, &b2_, &a1_, &a2_, &x1_, &x2_, &y1_, &y2_, &ampBase_, &ampStep_})
        a->assign(slots, 0.0f);
    ampOrigin_.assign(slots, 0);
    lanes_ = {b0_.data(), b1_.data(), b2_.data(), a1_.data(),      a2_.data(),      x1_.data(),
              x2_.data(), y1_.data(), y2_.data(), ampBase_.data(), ampStep_.data(), ampOrigin_.data()};
}

int VoicePool::slotFor(std::uint64_t noteId)
{
    for (int s = 0; s < polyphony_; ++s)
        if (voices_[s].state == Voice::State::Free)
            return s;
    int best = -1;
    auto rank = [&](const Voice& v) {
        return v.state == Voice::State::Released ? 0 : v.state == Voice::State::Sustained ? 1 : 2;
    };
    for (int s = 0; s < polyphony_; ++s) {
        const Voice& v = voices_[s];
        if (v.noteId == noteId)
            continue;
        if (best < 0) {
            best = s;
            continue;
        }
        const Voice& b = voices_[best];
        if (rank(v) != rank(b)) {
            if (rank(v) < rank(b))
                best = s;
        } else if (v.ampTarget != b.ampTarget && rank(v) == 0) {
            if (v.ampTarget < b.ampTarget)
                best = s;
        } else if (v.noteId < b.noteId) {
            best = s;
        }
    }
    if (best >= 0)
        free(best);
    return best;
}

void VoicePool::computeParams(Voice& v, const VoiceInputs& inputs)
{
    const VoiceSetup& s = v.setup;
    ModulatorInputs in = inputs.modulators;
    in.key = s.gens[Keynum] >= 0 ? s.gens[Keynum] : v.key;
    in.velocity = s.gens[Velocity] >= 0 ? s.gens[Velocity] : v.velocity;
    in.polyPressure = in.polyPressure;

    // Linked modulators first: a few rounds settle chains of links.
    std::array<float, kMaxVoiceModulators> linked{};
    bool anyLink = false;
    for (int i = 0; i < s.modulatorCount; ++i)
        anyLink = anyLink || s.modulators[i].linkTo >= 0;
    for (int round = 0; anyLink && round < 3; ++round) {
        std::array<float, kMaxVoiceModulators> next{};
        for (int i = 0; i < s.modulatorCount; ++i) {
            const VoiceModulator& m = s.modulators[i];
            if (m.linkTo < 0)
                continue;
            float value = m.mod.amount * sourceValue(m.mod.source, in, linked[i]) * sourceValue(m.mod.amountSource, in);
            if (m.mod.transform == 2)
                value = std::fabs(value);
            next[m.linkTo] += value;
        }
        linked = next;
    }
    std::array<double, GenCount> mod{};
    for (int i = 0; i < s.modulatorCount; ++i) {
        const VoiceModulator& m = s.modulators[i];
        if (m.linkTo >= 0 || (m.mod.destination & 0x8000) || m.mod.amount == 0)
            continue;
        float value = m.mod.amount * sourceValue(m.mod.source, in, linked[i]) * sourceValue(m.mod.amountSource, in);
        if (m.mod.transform == 2)
            value = std::fabs(value);
        mod[m.mod.destination] += value;
    }
    auto gen = [&](int g) { return clampGen(g, s.gens[g] + mod[g]); };

    const Sample& sample = *s.sample;
    int key = in.key;
    int root = s.gens[OverridingRootKey] >= 0 ? s.gens[OverridingRootKey] : sample.originalPitch;
    // The fine tune, bend and all, in whole cents rounded down, as FluidSynth plays it.
    v.pitchCents = gen(ScaleTuning) * (key - root) + gen(CoarseTune) * 100.0 + std::floor(gen(FineTune))
        + sample.pitchCorrection + s.gens[InitialPitch] + mod[InitialPitch] + inputs.tuningCents;
    v.rateRatio = sample.sampleRate / sampleRate_;
    v.attenuation =
        std::clamp(kAttenuationGenFactor * s.gens[InitialAttenuation] + mod[InitialAttenuation], 0.0, 1440.0);
    v.fcCents = gen(InitialFilterFc);
    v.qCb = gen(InitialFilterQ);
    v.modLfoToPitch = gen(ModLfoToPitch);
    v.vibLfoToPitch = gen(VibLfoToPitch);
    v.modEnvToPitch = gen(ModEnvToPitch);
    v.modLfoToFc = gen(ModLfoToFilterFc);
    v.modEnvToFc = gen(ModEnvToFilterFc);
    v.modLfoToVolume = gen(ModLfoToVolume);
    double pan = gen(Pan);
    double angle = (pan + 500.0) / 1000.0 * (kPi / 2);
    double sinA = 0, cosA = 0;
    math::sinCos(angle, sinA, cosA);
    v.panLeft = static_cast<float>(cosA);
    v.panRight = static_cast<float>(sinA);
    v.reverb = static_cast<float>(gen(ReverbEffectsSend) / 1000.0);
    v.chorus = static_cast<float>(gen(ChorusEffectsSend) / 1000.0);

    auto frames = [&](double tc) { return sampleRate_ * timecentsToSeconds(tc); };
    double keyScale = 60 - key;
    Envelope& ve = v.volEnv;
    ve.delay = frames(gen(DelayVolEnv));
    ve.attack = frames(gen(AttackVolEnv));
    ve.hold = frames(std::clamp(gen(HoldVolEnv) + gen(KeynumToVolEnvHold) * keyScale, -12000.0, 5000.0));
    ve.decay = frames(std::clamp(gen(DecayVolEnv) + gen(KeynumToVolEnvDecay) * keyScale, -12000.0, 8000.0));
    ve.sustain = std::clamp(1.0 - gen(SustainVolEnv) / 1000.0, 0.0, 1.0);
    if (ve.stage != Envelope::Release)
        ve.release = frames(gen(ReleaseVolEnv));
    // FluidSynth counts the modulation envelope's delay in whole blocks
    // rounded down (its 1 ms default is none), its attack and hold in whole
    // blocks rounded up.
    auto blocksDown = [](double f) { return std::floor(f / kControlFrames) * kControlFrames; };
    auto blocksUp = [](double f) { return std::ceil(f / kControlFrames) * kControlFrames; };
    Envelope& me = v.modEnv;
    me.delay = blocksDown(frames(gen(DelayModEnv)));
    me.attack = blocksUp(frames(gen(AttackModEnv)));
    me.hold = blocksUp(frames(std::clamp(gen(HoldModEnv) + gen(KeynumToModEnvHold) * keyScale, -12000.0, 5000.0)));
    me.decay = frames(std::clamp(gen(DecayModEnv) + gen(KeynumToModEnvDecay) * keyScale, -12000.0, 8000.0));
    me.sustain = std::clamp(1.0 - gen(SustainModEnv) / 1000.0, 0.0, 1.0);
    if (me.stage != Envelope::Release)
        me.release = frames(gen(ReleaseModEnv));
    v.modLfo.delay = frames(gen(DelayModLfo));
    v.modLfo.increment = centsToHz(gen(FreqModLfo)) / sampleRate_;
    v.vibLfo.delay = frames(gen(DelayVibLfo));
    v.vibLfo.increment = centsToHz(gen(FreqVibLfo)) / sampleRate_;
}

void VoicePool::start(int slot, const VoiceSetup& setup, int channel, int key, int velocity, std::uint64_t noteId,
                      const VoiceInputs& inputs, int frame, double portamentoFromKey, double portamentoSeconds)
{
    Voice& v = voices_[slot];
    if (v.state != Voice::State::Free)
        free(slot);
    v.setup = setup;
    v.state = Voice::State::On;
    v.sostenuto = false;
    v.finished = false;
    v.looped = false;
    v.channel = channel;
    v.key = key;
    v.velocity = velocity;
    v.noteId = noteId;
    const auto& g = setup.gens;
    v.exclusiveClass = std::clamp(g[ExclusiveClass], 0, 127);
    v.loopMode = static_cast<std::uint8_t>(g[SampleModes] & 3);
    if (v.loopMode == 2)
        v.loopMode = 0;

    const Sample& sample = *setup.sample;
    std::int64_t length = sample.end - sample.start;
    std::int64_t start = std::clamp<std::int64_t>(g[StartAddrsOffset] + 32768LL * g[StartAddrsCoarseOffset], 0, length);
    std::int64_t end =
        std::clamp<std::int64_t>(length + g[EndAddrsOffset] + 32768LL * g[EndAddrsCoarseOffset], start, length);
    std::int64_t loopStart =
        sample.loopStart - sample.start + g[StartloopAddrsOffset] + 32768LL * g[StartloopAddrsCoarseOffset];
    std::int64_t loopEnd =
        sample.loopEnd - sample.start + g[EndloopAddrsOffset] + 32768LL * g[EndloopAddrsCoarseOffset];
    loopStart = std::clamp<std::int64_t>(loopStart, 0, end);
    loopEnd = std::clamp<std::int64_t>(loopEnd, loopStart, end);
    if (loopEnd - loopStart < 2)
        v.loopMode = 0;  // nothing to loop over
    v.data = samples_ + sample.start;
    v.end = end;
    v.loopStart = loopStart;
    v.loopEnd = loopEnd;

    v.volEnv.start(true);
    v.modEnv.start(false);
    v.modLfo = {};
    v.vibLfo = {};
    computeParams(v, inputs);
    v.modLfoValue = 0;
    v.vibLfoValue = 0;
    v.portamentoCents = 0;
    v.portamentoStep = 0;
    if (portamentoFromKey >= 0 && portamentoSeconds > 0) {
        v.portamentoCents = (portamentoFromKey - key) * 100.0;
        v.portamentoStep = std::fabs(v.portamentoCents) / (portamentoSeconds * sampleRate_);
    }
    v.planFrame = frame;
    v.lfoFrame = frame;
    v.ampTarget = 0;
    v.filterHz = -1;
    v.filterQ = -1;
    v.filterCents = std::nan("");
    v.stepCents = std::nan("");
    v.targetCb = std::nan("");
    anchor_[slot] = static_cast<double>(start);
    anchorFrame_[slot] = frame;
    phaseStep_[slot] = 0;
    x1_[slot] = x2_[slot] = y1_[slot] = y2_[slot] = 0.0f;
    ++groupActive_[slot / kLanes];
    ++active_;
    plan(slot, frame, 0.0f);
}

void VoicePool::update(int slot, const VoiceInputs& inputs, int frame)
{
    Voice& v = voices_[slot];
    reachFrame(v, frame);
    float current = rampValue(slot, frame);
    computeParams(v, inputs);
    plan(slot, frame, current);
}

void VoicePool::release(int slot, int frame)
{
    Voice& v = voices_[slot];
    reachFrame(v, frame);
    float current = rampValue(slot, frame);
    v.state = Voice::State::Released;
    v.volEnv.enterRelease();
    v.modEnv.enterRelease();
    plan(slot, frame, current);
}

void VoicePool::cut(int slot, int frame)
{
    Voice& v = voices_[slot];
    reachFrame(v, frame);
    float current = rampValue(slot, frame);
    v.state = Voice::State::Released;
    v.volEnv.cut(kCutSeconds * sampleRate_);
    v.modEnv.enterRelease();
    plan(slot, frame, current);
}

void VoicePool::free(int slot)
{
    Voice& v = voices_[slot];
    if (v.state == Voice::State::Free)
        return;
    v.state = Voice::State::Free;
    --groupActive_[slot / kLanes];
    --active_;
    b0_[slot] = b1_[slot] = b2_[slot] = a1_[slot] = a2_[slot] = 0.0f;
    x1_[slot] = x2_[slot] = y1_[slot] = y2_[slot] = 0.0f;
    ampBase_[slot] = ampStep_[slot] = 0.0f;
    ampOrigin_[slot] = 0;
}

void VoicePool::reachFrame(Voice& v, int frame)
{
    if (frame > v.planFrame) {
        v.volEnv.advance(frame - v.planFrame);
        v.modEnv.advance(frame - v.planFrame);
        v.planFrame = frame;
    }
}

float VoicePool::rampValue(int slot, int frame) const
{
    return ampBase_[slot] + static_cast<float>(frame - ampOrigin_[slot]) * ampStep_[slot];
}

void VoicePool::setFilter(int slot, double hz, double qCb)
{
    Voice& v = voices_[slot];
    if (hz == v.filterHz && qCb == v.filterQ)
        return;
    if (qCb != v.filterQ) {
        // The resonance is the peak's height over the response of a plain
        // two-pole filter (3 dB down at the cutoff); the passband is lowered
        // as the peak rises so that the peak does not run away (by the
        // square root of the resonance, which leaves a plain filter's
        // passband 1.5 dB up, as FluidSynth's measures).
        double qDb = qCb / 10.0 - 3.01;
        v.filterResonance = math::pow10(qDb / 20.0);
        v.filterPassband = 1.0 / std::sqrt(v.filterResonance);
    }
    v.filterHz = hz;
    v.filterQ = qCb;
    double w = 2.0 * kPi * hz / sampleRate_;
    double sw = 0, cw = 0;
    math::sinCos(w, sw, cw);
    double alpha = sw / (2.0 * v.filterResonance);
    double a0 = 1.0 + alpha;
    double b = (1.0 - cw) / 2.0 * v.filterPassband / a0;
    b0_[slot] = static_cast<float>(b);
    b1_[slot] = static_cast<float>(2.0 * b);
    b2_[slot] = static_cast<float>(b);
    a1_[slot] = static_cast<float>(-2.0 * cw / a0);
    a2_[slot] = static_cast<float>((1.0 - alpha) / a0);
}

void VoicePool::plan(int slot, int frame, float current)
{
    Voice& v = voices_[slot];
    int left = kControlFrames - frame;
    // The modulation envelope where it stands at the block's end: FluidSynth
    // steps its envelope a block, then applies it to that block.
    Envelope modEnd = v.modEnv;
    modEnd.advance(left);
    double modEnv = modEnd.stage == Envelope::Delay ? 0.0 : modEnd.level;
    double cents = v.pitchCents + v.modLfoValue * v.modLfoToPitch + v.vibLfoValue * v.vibLfoToPitch
        + modEnv * v.modEnvToPitch + v.portamentoCents;
    anchor_[slot] = phaseOf(slot, frame);
    anchorFrame_[slot] = frame;
    if (cents != v.stepCents) {
        v.stepCents = cents;
        v.step = math::exp2(cents / 1200.0) * v.rateRatio;
    }
    phaseStep_[slot] = v.step;

    double fc = v.fcCents + modEnv * v.modEnvToFc + v.modLfoValue * v.modLfoToFc;
    if (fc != v.filterCents) {
        v.filterCents = fc;
        setFilter(slot, std::clamp(centsToHz(fc), 5.0, 0.45 * sampleRate_), v.qCb);
    } else if (v.qCb != v.filterQ) {
        setFilter(slot, v.filterHz, v.qCb);
    }

    Envelope end = v.volEnv;
    end.advance(left);
    double attenuation = v.attenuation - v.modLfoValue * v.modLfoToVolume;
    // One power of ten for both: the envelope past its attack is itself an
    // attenuation.
    double target = 0;
    if (end.stage == Envelope::Attack) {
        target = gain_ * math::pow10(-attenuation / 200.0) * end.level;
    } else if (end.stage != Envelope::Delay && end.stage != Envelope::Done && end.level > 0) {
        // Held notes come back to the same attenuation block after block.
        double cb = attenuation + end.attenuationCb();
        if (cb != v.targetCb) {
            v.targetCb = cb;
            v.targetGain = gain_ * math::pow10(-cb / 200.0);
        }
        target = v.targetGain;
    }
    v.ampTarget = static_cast<float>(target);
    ampBase_[slot] = current;
    ampOrigin_[slot] = frame;
    ampStep_[slot] = (v.ampTarget - current) / static_cast<float>(left);
}

void VoicePool::beginBlock()
{
    for (int slot = 0; slot < capacity(); ++slot) {
        Voice& v = voices_[slot];
        if (v.state == Voice::State::Free)
            continue;
        reachFrame(v, kControlFrames);
        v.planFrame = 0;
        anchor_[slot] = phaseOf(slot, kControlFrames);
        anchorFrame_[slot] = 0;
        v.modLfo.advance(kControlFrames - v.lfoFrame);
        v.vibLfo.advance(kControlFrames - v.lfoFrame);
        v.lfoFrame = 0;
        v.modLfoValue = v.modLfo.value();
        v.vibLfoValue = v.vibLfo.value();
        if (v.portamentoCents != 0) {
            double step = v.portamentoStep * kControlFrames;
            v.portamentoCents = v.portamentoCents > 0 ? std::max(0.0, v.portamentoCents - step)
                                                      : std::min(0.0, v.portamentoCents + step);
        }
        bool silentRelease = v.state == Voice::State::Released && v.ampTarget < kSilent * gain_;
        bool silentSustain = v.volEnv.stage == Envelope::Sustain && v.volEnv.level <= 0;
        if (v.finished || v.volEnv.stage == Envelope::Done || silentRelease || silentSustain) {
            free(slot);
            continue;
        }
        plan(slot, 0, v.ampTarget);
    }
}

void VoicePool::interpolate(int slot, float* out, int block, int frames)
{
    Voice& v = voices_[slot];
    const float* data = v.data;
    const double step = phaseStep_[slot];
    const bool loop = v.loopMode == 1 || (v.loopMode == 3 && v.state != Voice::State::Released);
    const std::int64_t loopStart = v.loopStart, loopEnd = v.loopEnd, loopLength = loopEnd - loopStart;
    // Where the frames around the phase stop being plain reads: a loop's
    // end (its taps wrap) or the sample's end. A frame of margin keeps the
    // count safe from the phase's rounding.
    const double plainEnd = loop ? static_cast<double>(loopEnd - 3) : static_cast<double>(v.end) - 1.0;
    int t = 0;
    while (t < frames) {
        int k = block + t;
        double phase = phaseOf(slot, k);
        if (loop && phase >= static_cast<double>(loopEnd)) {
            // Back by whole loops, counted from this frame on (at once: a
            // pitch far above the sample's can step over many loops).
            phase -= static_cast<double>(loopLength);
            if (phase >= static_cast<double>(loopEnd))
                phase = static_cast<double>(loopStart)
                    + std::fmod(phase - static_cast<double>(loopStart), static_cast<double>(loopLength));
            anchor_[slot] = phase;
            anchorFrame_[slot] = k;
            v.looped = true;
        }
        bool afterWrap = loop && v.looped && static_cast<std::int64_t>(phase) - 1 < loopStart;
        if (!afterWrap && phase < plainEnd) {
            // A run of frames whose four taps all lie inside the sample.
            double room = (plainEnd - phase) / step;
            int run = room >= frames - t ? frames - t : static_cast<int>(room);
            if (run < 1)
                run = 1;
            interpolateKernel_(data, anchor_[slot], anchorFrame_[slot], step, k, run, out + t);
            t += run;
            continue;
        }
        if (!loop && phase >= static_cast<double>(v.end)) {
            v.finished = true;
            break;
        }
        std::int64_t i = static_cast<std::int64_t>(phase);
        float f = static_cast<float>(phase - static_cast<double>(i));
        auto tap = [&](std::int64_t j) {
            if (loop) {
                if (j >= loopEnd)
                    j -= loopLength;
                else if (v.looped && j < loopStart)
                    j += loopLength;
            }
            return data[j];
        };
        out[t] = cubicPoint(tap(i - 1), tap(i), tap(i + 1), tap(i + 2), f);
        ++t;
    }
    for (; t < frames; ++t)
        out[t] = 0.0f;
}

}
