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
    std::int32_t* ampOrigin;
};

// For the voices in slots [first, first + kLanes): `in` holds `frames`
// frames of eight lanes (frame-major); the filtered, scaled frames go to
// out[lane][frame]. `block` is the frames' first index within the control
// block (what the amplitude ramp counts from).
using GroupKernel = void (*)(const LaneState& s, int first, const float* in, int frames, int block,
                             float (*out)[kControlFrames]);

enum class SimdPath { Portable, Sse2, Avx2 };

void groupKernelPortable(const LaneState& s, int first, const float* in, int frames, int block,
                         float (*out)[kControlFrames]);
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
void groupKernelSse2(const LaneState& s, int first, const float* in, int frames, int block,
                     float (*out)[kControlFrames]);
void groupKernelAvx2(const LaneState& s, int first, const float* in, int frames, int block,
                     float (*out)[kControlFrames]);
#endif

// The fastest path this processor runs, or `wanted` where it can.
SimdPath bestSimdPath();
bool simdPathAvailable(SimdPath path);
GroupKernel groupKernel(SimdPath path);

}
