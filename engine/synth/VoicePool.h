#pragma once

// Every voice slot of a synthesizer, allocated once: the per-voice control
// state (Voice) and, as structures of arrays in slot order, what the render
// loop touches each frame. Voices render eight slots at a time, two such
// groups side by side.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/synth/Kernels.h"
#include "engine/synth/Voice.h"

namespace velmora::synth {

// Where one voice's output goes.
struct VoiceBus {
    float* left;
    float* right;
    float* reverbLeft;  // nullptr: no sends
    float* reverbRight;
    float* chorusLeft;
    float* chorusRight;
};

// How the channel's controllers read to the voice's modulators, and the
// channel's own tuning.
struct VoiceInputs {
    ModulatorInputs modulators;
    double tuningCents = 0;
};

class VoicePool {
public:
    // The SoundFont's frames: `shortFrames` or `floatFrames` (the other
    // nullptr), as SoundFont keeps them.
    VoicePool(const std::int16_t* shortFrames, const float* floatFrames, int polyphony, int sampleRate, float gain,
              SimdPath path);

    int capacity() const { return static_cast<int>(voices_.size()); }
    int polyphony() const { return polyphony_; }
    Voice& voice(int slot) { return voices_[slot]; }
    const Voice& voice(int slot) const { return voices_[slot]; }
    int active() const { return active_; }

    // A free slot, or the one to take over (released first, then the
    // quietest, then the oldest), never one of note `noteId`.
    int slotFor(std::uint64_t noteId);

    // Starts `setup` in `slot` at control block frame `frame`.
    void start(int slot, const VoiceSetup& setup, int channel, int key, int velocity, std::uint64_t noteId,
               const VoiceInputs& inputs, int frame, double portamentoFromKey, double portamentoSeconds);
    // The voice's modulators read again after its channel changed.
    void update(int slot, const VoiceInputs& inputs, int frame);
    void release(int slot, int frame);
    // Ends within a few milliseconds (exclusive class, all sound off).
    void cut(int slot, int frame);
    void free(int slot);

    // At the start of each control block: envelopes, LFOs and gains for the
    // next kControlFrames frames; ends the voices that are done.
    void beginBlock();

    // Renders frames [block, block + frames) of the control block for every
    // voice into its bus (at `offset` frames into the bus buffers).
    template <typename BusOf>
    void render(int block, int frames, BusOf busOf, int offset);

private:
    void computeParams(Voice& v, const VoiceInputs& inputs);
    void reachFrame(Voice& v, int frame);
    void plan(int slot, int frame, float current);
    void planAll(int count);  // plan() at frame 0 for the slots in planned_
    static double modEnvAtBlockEnd(const Voice& v, int left);
    double pitchCentsOf(const Voice& v, int left) const;
    double filterCentsOf(const Voice& v, int left) const;
    double filterHzOf(double power) const;  // from 2^(cents / 1200)
    // The gain's ramp within an attack (true), or nothing (false).
    bool planAttack(int slot, int frame);
    // The attenuation the gain ramps to by the block's end; false: silence.
    bool gainTargetCb(int slot, int frame, double& cb) const;
    void rampTo(int slot, int frame, float current, bool sounding);
    float rampValue(int slot, int frame) const;
    void interpolate(int slot, float* out, int block, int frames);
    template <typename Frame>
    void interpolateFrom(const Frame* data, InterpolateKernel<Frame> kernel, int slot, float* out, int block,
                         int frames);
    double phaseOf(int slot, int frame) const
    {
        return phaseAt(anchor_[slot], anchorFrame_[slot], phaseStep_[slot], frame);
    }
    void setFilter(int slot, double hz, double qCb);
    // Group `first`'s voices (their frames in `out`) into their buses.
    template <typename BusOf>
    void mixInto(int first, const float (*out)[kControlFrames], BusOf busOf, int offset, int frames);

    const std::int16_t* shortFrames_;
    const float* floatFrames_;
    int polyphony_;
    double sampleRate_;
    float gain_;
    GroupKernel kernel_;
    GroupPairKernel pairKernel_;
    InterpolateKernel<std::int16_t> shortKernel_;
    InterpolateKernel<float> floatKernel_;
    int active_ = 0;
    std::vector<Voice> voices_;
    std::vector<std::uint8_t> groupActive_;  // voices on per group of kLanes

    // Per slot, what each frame touches.
    // Frame k's phase is anchor + (k - anchorFrame) * step (see Kernels.h).
    std::vector<double> anchor_, phaseStep_;
    std::vector<std::int32_t> anchorFrame_;
    std::vector<float> b0_, b1_, b2_, a1_, a2_, x1_, x2_, y1_, y2_, ampBase_, ampStep_, ampLow_, ampHigh_;
    std::vector<std::int32_t> ampOrigin_;
    // planAll's lists: the voices, and the powers of two they wait on.
    std::vector<int> planned_, powerSlot_;
    std::vector<double> powerArg_, powerValue_;
    std::vector<std::uint8_t> rampKind_;
    LaneState lanes_{};

    // Two groups' frames: the interpolated, and the filtered and scaled.
    alignas(32) float in_[2 * kLanes][kControlFrames]{};
    alignas(32) float out_[2 * kLanes][kControlFrames]{};
};

// The output of a group's voices that share one bus: each lane's frames and
// gains into that bus, in slot order, four frames at a time in registers.
struct GroupMix {
    const float* out[kLanes];  // the voices' filtered, scaled frames
    float left[kLanes], right[kLanes];
    int voices = 0;
    // The voices with a reverb, and a chorus, send: their lanes in `out`.
    int reverbLanes[kLanes], chorusLanes[kLanes];
    float reverb[kLanes], chorus[kLanes];
    int reverbVoices = 0, chorusVoices = 0;
};
void mixGroup(const GroupMix& mix, const VoiceBus& bus, int offset, int frames);

template <typename BusOf>
void VoicePool::render(int block, int frames, BusOf busOf, int offset)
{
    // The groups with voices, two at a time (the filters of two groups
    // run side by side), each mixed in slot order.
    int groups = capacity() / kLanes;
    for (int g = 0; g < groups;) {
        int pair[2] = {-1, -1};
        int found = 0;
        for (; g < groups && found < 2; ++g)
            if (groupActive_[g])
                pair[found++] = g;
        if (found == 0)
            break;
        for (int i = 0; i < found; ++i) {
            int first = pair[i] * kLanes;
            for (int lane = 0; lane < kLanes; ++lane) {
                float* in = in_[i * kLanes + lane];
                if (voices_[first + lane].state != Voice::State::Free) {
                    interpolate(first + lane, in, block, frames);
                } else {
                    for (int t = 0; t < frames; ++t)
                        in[t] = 0.0f;
                }
            }
        }
        if (found == 2)
            pairKernel_(lanes_, pair[0] * kLanes, pair[1] * kLanes, in_, frames, block, out_);
        else
            kernel_(lanes_, pair[0] * kLanes, in_, frames, block, out_);
        for (int i = 0; i < found; ++i)
            mixInto(pair[i] * kLanes, out_ + i * kLanes, busOf, offset, frames);
    }
}

template <typename BusOf>
void VoicePool::mixInto(int first, const float (*out)[kControlFrames], BusOf busOf, int offset, int frames)
{
    // Usually every voice of the group goes to the one mix bus.
    GroupMix mix;
    VoiceBus shared{};
    bool oneBus = true;
    for (int lane = 0; lane < kLanes; ++lane) {
        const Voice& v = voices_[first + lane];
        if (v.state == Voice::State::Free)
            continue;
        VoiceBus bus = busOf(v.channel);
        if (mix.voices == 0)
            shared = bus;
        else if (bus.left != shared.left)
            oneBus = false;
        int i = mix.voices++;
        mix.out[i] = out[lane];
        mix.left[i] = v.panLeft;
        mix.right[i] = v.panRight;
        if (bus.reverbLeft && v.reverb > 0) {
            mix.reverbLanes[mix.reverbVoices] = i;
            mix.reverb[mix.reverbVoices++] = v.reverb;
        }
        if (bus.chorusLeft && v.chorus > 0) {
            mix.chorusLanes[mix.chorusVoices] = i;
            mix.chorus[mix.chorusVoices++] = v.chorus;
        }
    }
    if (mix.voices == 0)
        return;
    if (oneBus) {
        mixGroup(mix, shared, offset, frames);
        return;
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        const Voice& v = voices_[first + lane];
        if (v.state == Voice::State::Free)
            continue;
        VoiceBus bus = busOf(v.channel);
        const float* o = out[lane];
        float* l = bus.left + offset;
        float* r = bus.right + offset;
        const float pl = v.panLeft, pr = v.panRight;
        for (int t = 0; t < frames; ++t) {
            l[t] = l[t] + o[t] * pl;
            r[t] = r[t] + o[t] * pr;
        }
        // The effects hear each voice before its pan, as FluidSynth's
        // do: the same send in both channels of the bus.
        if (bus.reverbLeft && v.reverb > 0) {
            const float gl = v.reverb, gr = v.reverb;
            float* rl = bus.reverbLeft + offset;
            float* rr = bus.reverbRight + offset;
            for (int t = 0; t < frames; ++t) {
                rl[t] = rl[t] + o[t] * gl;
                rr[t] = rr[t] + o[t] * gr;
            }
        }
        if (bus.chorusLeft && v.chorus > 0) {
            const float gl = v.chorus, gr = v.chorus;
            float* cl = bus.chorusLeft + offset;
            float* cr = bus.chorusRight + offset;
            for (int t = 0; t < frames; ++t) {
                cl[t] = cl[t] + o[t] * gl;
                cr[t] = cr[t] + o[t] * gr;
            }
        }
    }
}

}
