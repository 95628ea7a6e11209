/*
 * Takes each voice from note-on to the mix, one control block at a time. beginBlock() finishes the
 * old block, frees voices that are done and has planAll() set each remaining voice's phase step,
 * filter and gain ramp. Events inside a block (start, update, release, cut) replan one slot from
 * their own frame through plan(). What passes from planning to rendering is the per-slot arrays:
 * phase anchor and step, filter coefficients, gain line. Sample frames are then interpolated from
 * those phases, and mixGroup() adds the finished lanes to the buses. A change in mid-block must
 * read the running gain and phase before it overwrites the plan, or the sound jumps.
 */
#include "engine/synth/VoicePool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// Each 1200 cents double the frequency: 6900 cents give 8.1758 * 2^5.75, about 440 Hz.
double centsToHz(double cents)
{
    return kCentsZeroHz * math::exp2(cents / 1200.0);
}

// The limits are per generator, so `gen` must be a valid index into kGenInfo.
double clampGen(int gen, double value)
{
    return std::clamp<double>(value, kGenInfo[gen].min, kGenInfo[gen].max);
}

}

VoicePool::VoicePool(const std::int16_t* shortFrames, const float* floatFrames, int polyphony, int sampleRate,
                     float gain, SimdPath path)
    : shortFrames_(shortFrames)
    , floatFrames_(floatFrames)
    , polyphony_(std::max(1, polyphony))
    , sampleRate_(sampleRate)
    , gain_(gain)
    , kernel_(groupKernel(path))
    , pairKernel_(groupPairKernel(path))
    , shortKernel_(interpolateKernel<std::int16_t>(path))
    , floatKernel_(interpolateKernel<float>(path))
{
    // Slots come in whole groups of kLanes: with eight lanes a polyphony of 20 gives 24 slots.
    // slotFor() searches only the first 20, so the padding just fills up the last group.
    int slots = (polyphony_ + kLanes - 1) / kLanes * kLanes;
    voices_.resize(slots);
    groupActive_.assign(slots / kLanes, 0);
    for (auto* a : {&anchor_, &phaseStep_})
        a->assign(slots, 0.0);
    anchorFrame_.assign(slots, 0);
    for (auto* a : {&b0_, &b1_, &b2_, &a1_, &a2_, &x1_, &x2_, &y1_, &y2_, &ampBase_, &ampStep_, &ampLow_, &ampHigh_})
        a->assign(slots, 0.0f);
    ampOrigin_.assign(slots, 0);
    // The planning lists hold one entry per slot, the most a block can need, so planning does not
    // allocate.
    planned_.assign(slots, 0);
    powerSlot_.assign(slots, 0);
    powerArg_.assign(slots, 0.0);
    powerValue_.assign(slots, 0.0);
    rampKind_.assign(slots, 0);
    // These are raw pointers into the vectors above. They are taken after the last assign(), and
    // resizing one of those vectors later would leave them dangling.
    lanes_ = {b0_.data(),      b1_.data(),     b2_.data(),      a1_.data(),       a2_.data(),
              x1_.data(),      x2_.data(),     y1_.data(),      y2_.data(),       ampBase_.data(),
              ampStep_.data(), ampLow_.data(), ampHigh_.data(), ampOrigin_.data()};
}

// Returns -1 if no slot is free and each one belongs to `noteId`, so the caller must check before
// using the result.
int VoicePool::slotFor(std::uint64_t noteId)
{
    for (int s = 0; s < polyphony_; ++s)
        if (voices_[s].state == Voice::State::Free)
            return s;
    int best = -1;
    // Lower ranks are taken over first: released voices, then those held by a pedal, then those
    // whose key is still down.
    auto rank = [&](const Voice& v) {
        return v.state == Voice::State::Released ? 0 : v.state == Voice::State::Sustained ? 1 : 2;
    };
    for (int s = 0; s < polyphony_; ++s) {
        const Voice& v = voices_[s];
        // A note can start several voices; skipping its own keeps a later one from replacing an
        // earlier one.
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
            // Loudness decides only between released voices: of two with targets 0.02 and 0.1 the
            // first is taken. Held voices, and released ones of equal gain, go by the lower note
            // number, which is the older note.
            if (v.ampTarget < b.ampTarget)
                best = s;
        } else if (v.noteId < b.noteId) {
            best = s;
        }
    }
    // The old voice stops at once, without a fade, so the slot is Free when the caller starts a
    // voice in it.
    if (best >= 0)
        free(best);
    return best;
}

// Adds the modulators' sums to the zone's generators and stores the results in the voice. Nothing
// reaches the render arrays from here, so a plan() must follow, as in start() and update().
void VoicePool::computeParams(Voice& v, const VoiceInputs& inputs)
{
    const VoiceSetup& s = v.setup;
    ModulatorInputs in = inputs.modulators;
    // A zone can fix the key or velocity; a negative generator means it does not, and the played
    // value stands.
    in.key = s.gens[Keynum] >= 0 ? s.gens[Keynum] : v.key;
    in.velocity = s.gens[Velocity] >= 0 ? s.gens[Velocity] : v.velocity;
    in.polyPressure = in.polyPressure;

    // Linked modulators first: a few rounds settle chains of links.
    std::array<float, kMaxVoiceModulators> linked{};
    bool anyLink = false;
    for (int i = 0; i < s.modulatorCount; ++i)
        anyLink = anyLink || s.modulators[i].linkTo >= 0;
    // Each round recomputes the inputs of linked modulators from the round before, so three rounds
    // carry a value along three links. The fixed count also ends the work if links form a ring.
    for (int round = 0; anyLink && round < 3; ++round) {
        // Starting from zero each round keeps a contribution from being counted twice, while
        // several modulators linked to the same one still add up.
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
        // A linked modulator has already fed its target above. A destination with its top bit set
        // is not a generator number and must not index `mod`.
        if (m.linkTo >= 0 || (m.mod.destination & 0x8000) || m.mod.amount == 0)
            continue;
        float value = m.mod.amount * sourceValue(m.mod.source, in, linked[i]) * sourceValue(m.mod.amountSource, in);
        if (m.mod.transform == 2)
            value = std::fabs(value);
        mod[m.mod.destination] += value;
    }
    // The sum is clamped, not its parts, so modulators cannot push a generator out of its range.
    auto gen = [&](int g) { return clampGen(g, s.gens[g] + mod[g]); };

    const Sample& sample = *s.sample;
    int key = in.key;
    // At a scale tuning of 100, key 72 over root 60 gives 100 * 12 = 1200 cents, an octave up.
    int root = s.gens[OverridingRootKey] >= 0 ? s.gens[OverridingRootKey] : sample.originalPitch;
    // The fine tune, bend and all, in whole cents rounded down, as FluidSynth plays it.
    v.pitchCents = gen(ScaleTuning) * (key - root) + gen(CoarseTune) * 100.0 + std::floor(gen(FineTune))
        + sample.pitchCorrection + s.gens[InitialPitch] + mod[InitialPitch] + inputs.tuningCents;
    v.rateRatio = sample.sampleRate / sampleRate_;
    // The generator is scaled before modulators are added, so the limits apply here instead of in
    // gen(): a generator of 100 and modulators of 50 come to 40 + 50 = 90 cB.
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
    // Pan runs from -500 to 500 and maps to a quarter circle, so the squares of the two gains add
    // up to one. Pan 0 gives 0.707 on both sides; 250 gives 0.383 left and 0.924 right.
    double angle = (pan + 500.0) / 1000.0 * (kPi / 2);
    double sinA = 0, cosA = 0;
    math::sinCos(angle, sinA, cosA);
    v.panLeft = static_cast<float>(cosA);
    v.panRight = static_cast<float>(sinA);
    // Sends count tenths of a percent: 200 becomes a gain of 0.2.
    v.reverb = static_cast<float>(gen(ReverbEffectsSend) / 1000.0);
    v.chorus = static_cast<float>(gen(ChorusEffectsSend) / 1000.0);

    auto frames = [&](double tc) { return sampleRate_ * timecentsToSeconds(tc); };
    // Positive key scaling shortens hold and decay above key 60: at key 72 a setting of 100 adds
    // -1200 timecents, which halves the time.
    double keyScale = 60 - key;
    Envelope& ve = v.volEnv;
    ve.delay = frames(gen(DelayVolEnv));
    ve.attack = frames(gen(AttackVolEnv));
    ve.hold = frames(std::clamp(gen(HoldVolEnv) + gen(KeynumToVolEnvHold) * keyScale, -12000.0, 5000.0));
    ve.decay = frames(std::clamp(gen(DecayVolEnv) + gen(KeynumToVolEnvDecay) * keyScale, -12000.0, 8000.0));
    // The generator says how far the level falls, in thousandths: 250 leaves a sustain of 0.75,
    // and 1000 or more leaves none.
    ve.sustain = std::clamp(1.0 - gen(SustainVolEnv) / 1000.0, 0.0, 1.0);
    // An envelope already releasing keeps its release time, so a controller change does not alter
    // a fade under way.
    if (ve.stage != Envelope::Release)
        ve.release = frames(gen(ReleaseVolEnv));
    // FluidSynth counts the modulation envelope's delay in whole blocks
    // rounded down (its 1 ms default is none), its attack and hold in whole
    // blocks rounded up.
    auto blocksDown = [](double f) { return std::floor(f / kControlFrames) * kControlFrames; };
    // If a block were 64 frames, an attack of 100 frames would become 128, while a delay of 100
    // would become 64.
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
    // The increment is in cycles per output frame, hence the division by the rate.
    v.modLfo.increment = centsToHz(gen(FreqModLfo)) / sampleRate_;
    v.vibLfo.delay = frames(gen(DelayVibLfo));
    v.vibLfo.increment = centsToHz(gen(FreqVibLfo)) / sampleRate_;
}

// `frame` is a position in the current control block and must lie before its end, since plan()
// divides by the frames left.
void VoicePool::start(int slot, const VoiceSetup& setup, int channel, int key, int velocity, std::uint64_t noteId,
                      const VoiceInputs& inputs, int frame, double portamentoFromKey, double portamentoSeconds)
{
    Voice& v = voices_[slot];
    // Freeing first takes the old voice out of the group and active counts, which are raised again
    // below.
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
    // Mode 1 loops throughout and 3 loops until release; 2 is played like 0, without a loop.
    v.loopMode = static_cast<std::uint8_t>(g[SampleModes] & 3);
    if (v.loopMode == 2)
        v.loopMode = 0;

    const Sample& sample = *setup.sample;
    std::int64_t length = sample.end - sample.start;
    // Addresses are relative to the sample's first frame, with coarse offsets in steps of 32768:
    // fine 100 and coarse 1 start at frame 32868. Clamping keeps zone offsets from moving playback
    // outside the sample.
    std::int64_t start = std::clamp<std::int64_t>(g[StartAddrsOffset] + 32768LL * g[StartAddrsCoarseOffset], 0, length);
    std::int64_t end =
        std::clamp<std::int64_t>(length + g[EndAddrsOffset] + 32768LL * g[EndAddrsCoarseOffset], start, length);
    std::int64_t loopStart =
        sample.loopStart - sample.start + g[StartloopAddrsOffset] + 32768LL * g[StartloopAddrsCoarseOffset];
    std::int64_t loopEnd =
        sample.loopEnd - sample.start + g[EndloopAddrsOffset] + 32768LL * g[EndloopAddrsCoarseOffset];
    // The loop may begin before the playback start, but must lie within [0, end] with its ends in
    // order.
    loopStart = std::clamp<std::int64_t>(loopStart, 0, end);
    loopEnd = std::clamp<std::int64_t>(loopEnd, loopStart, end);
    // A tap can reach one frame past loopEnd, and interpolateFrom() moves it back by a single loop
    // length. That lands inside the loop only if the loop has at least two frames. This also rules
    // out a remainder by zero there.
    if (loopEnd - loopStart < 2)
        v.loopMode = 0;  // nothing to loop over
    v.first = sample.start;
    v.end = end;
    v.loopStart = loopStart;
    v.loopEnd = loopEnd;

    // Envelopes and LFOs are reset before computeParams(): it fills in their times and increments,
    // and it skips the release time of an envelope still in the release stage, as a reused slot's
    // could be.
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
        // The glide is an offset from the new key that shrinks to zero. From key 60 to 64 it
        // starts at -400 cents; over half a second at 48000 Hz it closes by 400 / 24000 of a cent
        // per frame.
        v.portamentoCents = (portamentoFromKey - key) * 100.0;
        v.portamentoStep = std::fabs(v.portamentoCents) / (portamentoSeconds * sampleRate_);
    }
    // Envelopes and LFOs count from the starting frame, so the next beginBlock() advances them
    // only by the frames since then.
    v.planFrame = frame;
    v.lfoFrame = frame;
    v.ampTarget = 0;
    // These values make the first plan() compute everything instead of reusing the slot's last
    // note: NaN equals nothing, and filterHzOf() yields at least 5.
    v.filterHz = -1;
    v.filterQ = -1;
    v.filterCents = std::nan("");
    v.stepCents = std::nan("");
    v.targetCb = std::nan("");
    anchor_[slot] = static_cast<double>(start);
    anchorFrame_[slot] = frame;
    // With a zero step, plan()'s reading of the phase at `frame` gives exactly the start offset.
    phaseStep_[slot] = 0;
    x1_[slot] = x2_[slot] = y1_[slot] = y2_[slot] = 0.0f;
    // render() skips groups whose count is zero, so this must match the voices that are not Free.
    ++groupActive_[slot / kLanes];
    ++active_;
    plan(slot, frame, 0.0f);
}

void VoicePool::update(int slot, const VoiceInputs& inputs, int frame)
{
    Voice& v = voices_[slot];
    reachFrame(v, frame);
    // Read under the old ramp, before plan() replaces it, so the new ramp starts at the gain now
    // sounding.
    float current = rampValue(slot, frame);
    computeParams(v, inputs);
    plan(slot, frame, current);
}

void VoicePool::release(int slot, int frame)
{
    Voice& v = voices_[slot];
    reachFrame(v, frame);
    float current = rampValue(slot, frame);
    // The state also steers interpolation: a voice in loop mode 3 stops wrapping once it is
    // Released and plays on to the sample's end.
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
    // Only the volume envelope gets the fixed time, about 42763 frames at 48000 Hz; the modulation
    // envelope releases at its own rate.
    v.volEnv.cut(kCutSeconds * sampleRate_);
    v.modEnv.enterRelease();
    plan(slot, frame, current);
}

void VoicePool::free(int slot)
{
    Voice& v = voices_[slot];
    // A second call must not lower the counts again.
    if (v.state == Voice::State::Free)
        return;
    v.state = Voice::State::Free;
    --groupActive_[slot / kLanes];
    --active_;
    // The lane may still be rendered along with its group, so coefficients, history and gain are
    // cleared to leave nothing of the old note in it.
    b0_[slot] = b1_[slot] = b2_[slot] = a1_[slot] = a2_[slot] = 0.0f;
    x1_[slot] = x2_[slot] = y1_[slot] = y2_[slot] = 0.0f;
    ampBase_[slot] = ampStep_[slot] = ampLow_[slot] = ampHigh_[slot] = 0.0f;
    ampOrigin_[slot] = 0;
}

void VoicePool::reachFrame(Voice& v, int frame)
{
    // Moves the envelopes forward only, so several events on one frame advance them once. The LFOs
    // stay put, since their values hold for the whole block.
    if (frame > v.planFrame) {
        v.volEnv.advance(frame - v.planFrame);
        v.modEnv.advance(frame - v.planFrame);
        v.planFrame = frame;
    }
}

float VoicePool::rampValue(int slot, int frame) const
{
    return gainAt(ampBase_[slot], ampStep_[slot], ampLow_[slot], ampHigh_[slot], frame - ampOrigin_[slot]);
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
        // At Q 0 the resonance is 10^(-3.01/20) = 0.707 and the passband gain 1.19. At 200 cB they
        // are 7.07 and 0.376.
        v.filterResonance = math::pow10(qDb / 20.0);
        v.filterPassband = 1.0 / std::sqrt(v.filterResonance);
    }
    v.filterHz = hz;
    v.filterQ = qCb;
    // The cutoff is at most 0.45 of the rate, so this angle stays below pi and its sine, and with
    // it alpha, above zero.
    double w = 2.0 * kPi * hz / sampleRate_;
    double sw = 0, cw = 0;
    math::sinCos(w, sw, cw);
    double alpha = sw / (2.0 * v.filterResonance);
    double a0 = 1.0 + alpha;
    // All coefficients are divided by a0. At zero frequency b0 + b1 + b2 over 1 + a1 + a2 comes to
    // filterPassband, so that factor alone sets the gain of the lows.
    double b = (1.0 - cw) / 2.0 * v.filterPassband / a0;
    b0_[slot] = static_cast<float>(b);
    b1_[slot] = static_cast<float>(2.0 * b);
    b2_[slot] = static_cast<float>(b);
    a1_[slot] = static_cast<float>(-2.0 * cw / a0);
    a2_[slot] = static_cast<float>((1.0 - alpha) / a0);
}

// The modulation envelope where it will stand `left` frames on, at the
// block's end: FluidSynth steps its envelope a block, then applies it to
// that block.
double VoicePool::modEnvAtBlockEnd(const Voice& v, int left)
{
    // Works on a copy; the voice's own envelope must stay at planFrame.
    Envelope end = v.modEnv;
    end.advance(left);
    return end.stage == Envelope::Delay ? 0.0 : end.level;
}

// The LFOs and the glide count at their values for this block, the modulation envelope at its
// value `left` frames ahead.
double VoicePool::pitchCentsOf(const Voice& v, int left) const
{
    double modEnv = modEnvAtBlockEnd(v, left);
    return v.pitchCents + v.modLfoValue * v.modLfoToPitch + v.vibLfoValue * v.vibLfoToPitch + modEnv * v.modEnvToPitch
        + v.portamentoCents;
}

double VoicePool::filterCentsOf(const Voice& v, int left) const
{
    double modEnv = modEnvAtBlockEnd(v, left);
    return v.fcCents + modEnv * v.modEnvToFc + v.modLfoValue * v.modLfoToFc;
}

double VoicePool::filterHzOf(double power) const
{
    // At 44100 Hz the upper limit is 19845 Hz, so even the default cutoff of 13500 cents, about
    // 19912 Hz, is held to it.
    return std::clamp(kCentsZeroHz * power, 5.0, 0.45 * sampleRate_);
}

bool VoicePool::planAttack(int slot, int frame)
{
    Voice& v = voices_[slot];
    const Envelope& env = v.volEnv;
    // Set even when this returns false: rampTo() relies on it to start its line at `frame`.
    ampOrigin_[slot] = frame;
    if (env.stage != Envelope::Delay && env.stage != Envelope::Attack)
        return false;
    // Before the envelope's peak the gain follows its attack frame by
    // frame rather than the block's ramp, so that a note sounds from its
    // own frame on (frame k's gain is the envelope's level once frame k is
    // played) and reaches its peak when its attack ends, wherever either
    // falls in the block.
    double attenuation = v.attenuation - v.modLfoValue * v.modLfoToVolume;
    // Centibels of amplitude: 200 of them make 10^-1, a tenth of the gain. A positive LFO value
    // lowers the attenuation and makes the voice louder.
    double peak = gain_ * math::pow10(-attenuation / 200.0);
    double wait = env.stage == Envelope::Delay ? std::max(0.0, env.delay - env.inStage) : 0.0;
    double level = env.stage == Envelope::Attack ? env.level : 0.0;
    // An attack of zero still takes one frame, which avoids dividing by zero.
    double frames = std::max(env.attack, 1.0);
    // With 10 frames of delay left, an attack of 100 and a peak of 1, the line starts at (1 - 10)
    // / 100 = -0.09 and rises 0.01 a frame. The lower limit keeps it silent through frame 9, frame
    // 10 gives 0.01, and frame 109 reaches the peak, where the upper limit holds it.
    ampBase_[slot] = static_cast<float>(peak * (level + (1.0 - wait) / frames));
    ampStep_[slot] = static_cast<float>(peak / frames);
    ampLow_[slot] = 0.0f;
    ampHigh_[slot] = static_cast<float>(peak);
    // The next block's ramp starts from this value, so it must be what the line really reaches.
    v.ampTarget = rampValue(slot, kControlFrames);
    return true;
}

bool VoicePool::gainTargetCb(int slot, int frame, double& cb) const
{
    const Voice& v = voices_[slot];
    Envelope end = v.volEnv;
    end.advance(kControlFrames - frame);
    // One power of ten for both: the envelope past its attack is itself an
    // attenuation.
    if (end.stage == Envelope::Delay || end.stage == Envelope::Done || !(end.level > 0))
        return false;
    // Attenuation 40, an LFO adding 25 of loudness and an envelope 100 down make 40 - 25 + 100 =
    // 115 cB, a gain of about 0.27.
    cb = v.attenuation - v.modLfoValue * v.modLfoToVolume + end.attenuationCb();
    return true;
}

void VoicePool::rampTo(int slot, int frame, float current, bool sounding)
{
    Voice& v = voices_[slot];
    v.ampTarget = sounding ? static_cast<float>(v.targetGain) : 0.0f;
    ampBase_[slot] = current;
    // `frame` must be below kControlFrames, or this divides by zero.
    ampStep_[slot] = (v.ampTarget - current) / static_cast<float>(kControlFrames - frame);
    // Opens the limits a past attack may have left, which would cut the line off.
    ampLow_[slot] = -std::numeric_limits<float>::max();
    ampHigh_[slot] = std::numeric_limits<float>::max();
}

void VoicePool::plan(int slot, int frame, float current)
{
    Voice& v = voices_[slot];
    // The phase so far is fixed under the old step before phaseStep_ changes; otherwise the new
    // step would apply to frames already played and the position would jump.
    anchor_[slot] = phaseOf(slot, frame);
    anchorFrame_[slot] = frame;
    double cents = pitchCentsOf(v, kControlFrames - frame);
    if (cents != v.stepCents) {
        // Cents alone can serve as the cache key, as rateRatio stays the same for a note and
        // start() resets stepCents.
        v.stepCents = cents;
        v.step = math::exp2(cents / 1200.0) * v.rateRatio;
    }
    phaseStep_[slot] = v.step;

    double fc = filterCentsOf(v, kControlFrames - frame);
    if (fc != v.filterCents) {
        v.filterCents = fc;
        setFilter(slot, filterHzOf(math::exp2(fc / 1200.0)), v.qCb);
    } else if (v.qCb != v.filterQ) {
        // Only Q changed, so the cutoff in Hz is reused without another power of two.
        setFilter(slot, v.filterHz, v.qCb);
    }

    if (planAttack(slot, frame))
        return;
    double cb = 0;
    bool sounding = gainTargetCb(slot, frame, cb);
    // Held notes come back to the same attenuation block after block.
    if (sounding && cb != v.targetCb) {
        // The gain_ factor is fixed at construction, so a gain depends on the attenuation alone
        // and can be kept with it.
        v.targetCb = cb;
        v.targetGain = gain_ * math::pow10(-cb / 200.0);
    }
    rampTo(slot, frame, current, sounding);
}

// What plan() does, for every voice at a block's start: each power of two
// it needs is computed in one loop over the voices (rather than one voice
// after the other, each waiting on its own), the same operations on the
// same values.
void VoicePool::planAll(int count)
{
    const int* slots = planned_.data();
    double* arg = powerArg_.data();
    double* value = powerValue_.data();
    int* who = powerSlot_.data();
    auto powers = [&](int n) {
        for (int i = 0; i < n; ++i)
            value[i] = math::exp2(arg[i]);
    };

    int n = 0;
    for (int i = 0; i < count; ++i) {
        int slot = slots[i];
        Voice& v = voices_[slot];
        // As in plan(), the anchor is moved while phaseStep_ still holds the old step.
        anchor_[slot] = phaseOf(slot, 0);
        anchorFrame_[slot] = 0;
        double cents = pitchCentsOf(v, kControlFrames);
        if (cents != v.stepCents) {
            v.stepCents = cents;
            arg[n] = cents / 1200.0;
            // Only voices whose pitch changed join the list; `who` maps each packed result back to
            // its slot.
            who[n++] = slot;
        }
    }
    powers(n);
    for (int i = 0; i < n; ++i)
        voices_[who[i]].step = value[i] * voices_[who[i]].rateRatio;
    // Covers all planned voices, including those whose cached step still holds.
    for (int i = 0; i < count; ++i)
        phaseStep_[slots[i]] = voices_[slots[i]].step;

    n = 0;
    for (int i = 0; i < count; ++i) {
        int slot = slots[i];
        Voice& v = voices_[slot];
        double fc = filterCentsOf(v, kControlFrames);
        if (fc != v.filterCents) {
            v.filterCents = fc;
            arg[n] = fc / 1200.0;
            who[n++] = slot;
        } else if (v.qCb != v.filterQ) {
            setFilter(slot, v.filterHz, v.qCb);
        }
    }
    powers(n);
    for (int i = 0; i < n; ++i)
        setFilter(who[i], filterHzOf(value[i]), voices_[who[i]].qCb);

    // Per voice: 0 planned within its attack, 1 ramping to a gain, 2 to silence.
    std::uint8_t* ramp = rampKind_.data();
    n = 0;
    for (int i = 0; i < count; ++i) {
        int slot = slots[i];
        Voice& v = voices_[slot];
        double cb = 0;
        if (planAttack(slot, 0)) {
            ramp[i] = 0;
        } else if (gainTargetCb(slot, 0, cb)) {
            ramp[i] = 1;
            if (cb != v.targetCb) {
                v.targetCb = cb;
                // Ten to the x as a power of two, so it can share the loop: 200 cB gives -1 *
                // 3.3219, and 2^-3.3219 is 0.1.
                arg[n] = -cb / 200.0 * math::kLog2Of10;
                who[n++] = slot;
            }
        } else {
            ramp[i] = 2;
        }
    }
    powers(n);
    for (int i = 0; i < n; ++i)
        voices_[who[i]].targetGain = gain_ * value[i];
    // Ramps wait until the new target gains are in. Each starts at ampTarget, where the last
    // block's gain ended, so blocks join without a step.
    for (int i = 0; i < count; ++i)
        if (ramp[i] != 0)
            rampTo(slots[i], 0, voices_[slots[i]].ampTarget, ramp[i] == 1);
}

void VoicePool::beginBlock()
{
    int count = 0;
    for (int slot = 0; slot < capacity(); ++slot) {
        Voice& v = voices_[slot];
        if (v.state == Voice::State::Free)
            continue;
        // Finishes the old block: its end is frame 0 of the new one, so envelopes and phase are
        // brought there before their frame counts go back to zero.
        reachFrame(v, kControlFrames);
        v.planFrame = 0;
        anchor_[slot] = phaseOf(slot, kControlFrames);
        anchorFrame_[slot] = 0;
        // A voice started in mid-block advances only by the frames since its start, which lfoFrame
        // holds.
        v.modLfo.advance(kControlFrames - v.lfoFrame);
        v.vibLfo.advance(kControlFrames - v.lfoFrame);
        v.lfoFrame = 0;
        v.modLfoValue = v.modLfo.value();
        v.vibLfoValue = v.vibLfo.value();
        if (v.portamentoCents != 0) {
            // The glide moves once a block and stops at zero instead of overshooting the key.
            double step = v.portamentoStep * kControlFrames;
            v.portamentoCents = v.portamentoCents > 0 ? std::max(0.0, v.portamentoCents - step)
                                                      : std::min(0.0, v.portamentoCents + step);
        }
        // The threshold scales with gain_, so a low overall gain does not end releases early.
        bool silentRelease = v.state == Voice::State::Released && v.ampTarget < kSilent * gain_;
        // A sustain level of zero would otherwise hold the slot in silence until note-off.
        bool silentSustain = v.volEnv.stage == Envelope::Sustain && v.volEnv.level <= 0;
        if (v.finished || v.volEnv.stage == Envelope::Done || silentRelease || silentSustain) {
            free(slot);
            continue;
        }
        planned_[count++] = slot;
    }
    planAll(count);
}

void VoicePool::interpolate(int slot, float* out, int block, int frames)
{
    // Moves the data pointer to the sample's first frame, as phases and loop points count from
    // there.
    std::int64_t first = voices_[slot].first;
    if (shortFrames_)
        interpolateFrom(shortFrames_ + first, shortKernel_, slot, out, block, frames);
    else
        interpolateFrom(floatFrames_ + first, floatKernel_, slot, out, block, frames);
}

// Fills `out` with as many kernel runs as it can and handles frames near a loop seam or the
// sample's end one by one. The kernel reads straight ahead and knows nothing of loops.
template <typename Frame>
void VoicePool::interpolateFrom(const Frame* data, InterpolateKernel<Frame> kernel, int slot, float* out, int block,
                                int frames)
{
    Voice& v = voices_[slot];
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
        // With a loop from 100 to 200, phase 450 first drops to 350, still too far, then becomes
        // 100 + fmod(250, 100) = 150.
        if (loop && phase >= static_cast<double>(loopEnd)) {
            // Back by whole loops, counted from this frame on (at once: a
            // pitch far above the sample's can step over many loops).
            phase -= static_cast<double>(loopLength);
            if (phase >= static_cast<double>(loopEnd))
                phase = static_cast<double>(loopStart)
                    + std::fmod(phase - static_cast<double>(loopStart), static_cast<double>(loopLength));
            // Later frames are counted from this wrapped position, so phaseOf() stays right for
            // the rest of the block.
            anchor_[slot] = phase;
            anchorFrame_[slot] = k;
            v.looped = true;
        }
        // Just after a wrap the tap before the phase belongs to the loop's end, not to the frame
        // ahead of loopStart, so a plain run would read the wrong one.
        bool afterWrap = loop && v.looped && static_cast<std::int64_t>(phase) - 1 < loopStart;
        if (!afterWrap && phase < plainEnd) {
            // A run of frames whose four taps all lie inside the sample.
            double room = (plainEnd - phase) / step;
            // From phase 990 with a limit of 997 and a step of 1.5, the room is 4.67 and the run 4
            // frames. That leaves phase 996 and a room of 0.67, which truncates to 0, hence the
            // minimum of one. Comparing before the cast keeps a tiny step from overflowing the
            // int.
            int run = room >= frames - t ? frames - t : static_cast<int>(room);
            if (run < 1)
                run = 1;
            // The kernel gets the anchor and the frame number instead of a running phase, so the
            // split into runs does not accumulate rounding.
            kernel(data, anchor_[slot], anchorFrame_[slot], step, k, run, out + t);
            t += run;
            continue;
        }
        if (!loop && phase >= static_cast<double>(v.end)) {
            // Only marked here; the next beginBlock() frees the slot, and the rest of the output
            // is zeroed below.
            v.finished = true;
            break;
        }
        std::int64_t i = static_cast<std::int64_t>(phase);
        float f = static_cast<float>(phase - static_cast<double>(i));
        // Before the first wrap, frames ahead of loopStart are the sample's own lead-in and are
        // read as they are; afterwards they stand for the loop's tail.
        auto tap = [&](std::int64_t j) {
            if (loop) {
                if (j >= loopEnd)
                    j -= loopLength;
                else if (v.looped && j < loopStart)
                    j += loopLength;
            }
            return frameValue(data[j]);
        };
        out[t] = cubicPoint(tap(i - 1), tap(i), tap(i + 1), tap(i + 2), f);
        ++t;
    }
    for (; t < frames; ++t)
        out[t] = 0.0f;
}

namespace {

// Four frames of one bus; plain vector arithmetic, the same on every
// processor (each element one IEEE float operation).
typedef float Frames4 __attribute__((vector_size(16)));

Frames4 load4(const float* p)
{
    // Copying with memcpy puts no alignment demand on the pointer, as `offset` may be any frame.
    Frames4 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

void store4(float* p, Frames4 x)
{
    std::memcpy(p, &x, sizeof x);
}

}

// Adds each voice to the bus in slot order, as one pass per voice would:
// the same sums, kept in registers across the group. Both channels of a
// send carry the same sum (each voice sends the same to both).
void mixGroup(const GroupMix& mix, const VoiceBus& bus, int offset, int frames)
{
    float* l = bus.left + offset;
    float* r = bus.right + offset;
    // The right pointer follows the left one's null check. mixInto() lists a send only if its bus
    // exists, so a voice count above zero means these are not null.
    float* rl = bus.reverbLeft ? bus.reverbLeft + offset : nullptr;
    float* rr = bus.reverbLeft ? bus.reverbRight + offset : nullptr;
    float* cl = bus.chorusLeft ? bus.chorusLeft + offset : nullptr;
    float* cr = bus.chorusLeft ? bus.chorusRight + offset : nullptr;
    int t = 0;
    for (; t + 4 <= frames; t += 4) {
        Frames4 left = load4(l + t), right = load4(r + t);
        // Float sums depend on their order, so voices are added in slot order here and in the tail
        // loop alike.
        for (int i = 0; i < mix.voices; ++i) {
            Frames4 o = load4(mix.out[i] + t);
            left = left + o * mix.left[i];
            right = right + o * mix.right[i];
        }
        store4(l + t, left);
        store4(r + t, right);
        if (mix.reverbVoices > 0) {
            // Only the left channel is read and the result is stored to both, so the two must hold
            // equal sums on entry; anything present only in the right one is overwritten.
            Frames4 send = load4(rl + t);
            for (int i = 0; i < mix.reverbVoices; ++i)
                send = send + load4(mix.out[mix.reverbLanes[i]] + t) * mix.reverb[i];
            store4(rl + t, send);
            store4(rr + t, send);
        }
        if (mix.chorusVoices > 0) {
            Frames4 send = load4(cl + t);
            for (int i = 0; i < mix.chorusVoices; ++i)
                send = send + load4(mix.out[mix.chorusLanes[i]] + t) * mix.chorus[i];
            store4(cl + t, send);
            store4(cr + t, send);
        }
    }
    // The last frames % 4 frames, with the same operations in the same order as above.
    for (; t < frames; ++t) {
        float left = l[t], right = r[t];
        for (int i = 0; i < mix.voices; ++i) {
            left = left + mix.out[i][t] * mix.left[i];
            right = right + mix.out[i][t] * mix.right[i];
        }
        l[t] = left;
        r[t] = right;
        if (mix.reverbVoices > 0) {
            float send = rl[t];
            for (int i = 0; i < mix.reverbVoices; ++i)
                send = send + mix.out[mix.reverbLanes[i]][t] * mix.reverb[i];
            rl[t] = send;
            rr[t] = send;
        }
        if (mix.chorusVoices > 0) {
            float send = cl[t];
            for (int i = 0; i < mix.chorusVoices; ++i)
                send = send + mix.out[mix.chorusLanes[i]][t] * mix.chorus[i];
            cl[t] = send;
            cr[t] = send;
        }
    }
}

}
