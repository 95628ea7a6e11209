#pragma once

// The per-frame work done for eight voices at once: each voice's
// interpolated frames through its resonant low-pass filter, then scaled by
// its amplitude ramp. One implementation per instruction set; all give the
// same bits, as each lane does the same float operations in the same order
// (nothing fused into a multiply-add).

#include <cstdint>

namespace velmora::synth {

constexpr int kLanes = 8;
// Frames between two updates of a voice's controls; the longest stretch a
// kernel runs over.
constexpr int kControlFrames = 64;

// The voices' filter and gain state, one array element per voice slot.
// Frame k's gain is ampBase + (k - ampOrigin) * ampStep, held within
// [ampLow, ampHigh]: an attack that starts or ends inside a control block
// rises from its own frame and stops at its peak.
struct LaneState {
    float* b0;
    float* b1;
    float* b2;
    float* a1;
    float* a2;
    float* x1;
    float* x2;
    float* y1;
    float* y2;
    float* ampBase;
    float* ampStep;
    float* ampLow;
    float* ampHigh;
    std::int32_t* ampOrigin;
};

// For the voices in slots [first, first + kLanes): in[lane][frame] holds
// `frames` interpolated frames of each; the filtered, scaled frames go to
// out[lane][frame]. `block` is the frames' first index within the control
// block (what the amplitude ramp counts from).
using GroupKernel = void (*)(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                             float (*out)[kControlFrames]);
// The same for two groups at once, slots [first, first + kLanes) and
// [second, second + kLanes): rows 0 to 7 of `in` and `out` are the first
// group's, rows 8 to 15 the second's.
using GroupPairKernel = void (*)(const LaneState& s, int first, int second, const float (*in)[kControlFrames],
                                 int frames, int block, float (*out)[kControlFrames]);

// Interpolates `frames` frames of one voice at control block frames
// [block, block + frames): frame k's phase is anchor + (k - anchorFrame) *
// step, in frames from `data`; all four frames around every phase must be
// readable. Writes out[0, frames) (one lane of a group's input). `Frame`
// is how the SoundFont keeps its samples: float, or 16-bit widened here.
template <typename Frame>
using InterpolateKernel = void (*)(const Frame* data, double anchor, int anchorFrame, double step, int block,
                                   int frames, float* out);

// A sample frame as the interpolation computes with it (16-bit ones scaled
// by a power of two: exactly the float the loader would have made).
inline float frameValue(float x)
{
    return x;
}
inline float frameValue(std::int16_t x)
{
    return static_cast<float>(x) * (1.0f / 32768.0f);
}

// The four-point cubic (Catmull-Rom) every path computes, in this order.
inline float cubicPoint(float s0, float s1, float s2, float s3, float f)
{
    float z = 3.0f * (s1 - s2) + s3 - s0;
    float y = 2.0f * s0 - 5.0f * s1 + 4.0f * s2 - s3 + f * z;
    float x = s2 - s0 + f * y;
    return s1 + 0.5f * f * x;
}

// Frame k's gain (see LaneState); every path computes it so.
// The comparisons are those of the vector min and max instructions, so that
// even the sign of a zero is the same on every path.
inline float gainAt(float base, float step, float low, float high, std::int32_t since)
{
    float g = base + static_cast<float>(since) * step;
    g = g > low ? g : low;
    return g < high ? g : high;
}

// Frame k's phase; every path computes it so.
inline double phaseAt(double anchor, int anchorFrame, double step, int k)
{
    return anchor + static_cast<double>(k - anchorFrame) * step;
}

enum class SimdPath { Portable, Sse2, Avx2 };

void groupKernelPortable(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                         float (*out)[kControlFrames]);
template <typename Frame>
void interpolatePortable(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames,
                         float* out);
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
template <typename Frame>
void interpolateSse2(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames, float* out);
template <typename Frame>
void interpolateAvx2(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames, float* out);
void groupKernelSse2(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                     float (*out)[kControlFrames]);
void groupKernelAvx2(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                     float (*out)[kControlFrames]);
void groupPairAvx2(const LaneState& s, int first, int second, const float (*in)[kControlFrames], int frames, int block,
                   float (*out)[kControlFrames]);
#endif

// The fastest path this processor runs, or `wanted` where it can.
SimdPath bestSimdPath();
bool simdPathAvailable(SimdPath path);
GroupKernel groupKernel(SimdPath path);
GroupPairKernel groupPairKernel(SimdPath path);
template <typename Frame>
InterpolateKernel<Frame> interpolateKernel(SimdPath path);

}
