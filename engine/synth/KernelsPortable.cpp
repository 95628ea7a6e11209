/*
 * Holds the scalar forms of the group filter and the interpolation, and picks which implementation
 * runs. The choosers replace a path the processor can't run with the best it can, then return a
 * plain function pointer, so the kernels themselves make no check. The vector interpolations also
 * call the scalar one for their leftover frames. Filter history is loaded from LaneState and
 * written back after each call, so a voice's blocks must run in order.
 */
#include "engine/synth/Kernels.h"

namespace velmora::synth {

void groupKernelPortable(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                         float (*out)[kControlFrames])
{
    for (int lane = 0; lane < kLanes; ++lane) {
        int v = first + lane;
        float b0 = s.b0[v], b1 = s.b1[v], b2 = s.b2[v], a1 = s.a1[v], a2 = s.a2[v];
        float x1 = s.x1[v], x2 = s.x2[v], y1 = s.y1[v], y2 = s.y2[v];
        float base = s.ampBase[v], step = s.ampStep[v], low = s.ampLow[v], high = s.ampHigh[v];
        std::int32_t origin = s.ampOrigin[v];
        for (int t = 0; t < frames; ++t) {
            float x = in[lane][t];
            float y = b0 * x;
            y = y + b1 * x1;
            y = y + b2 * x2;
            y = y - a1 * y1;
            y = y - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // Frames before the origin count negatively: with base 0, step 0.01, low 0 and origin
            // 16, frame 10 gives -0.06 and is held at 0. The gain scales the output alone; y1 and
            // y2 keep the unscaled signal.
            float gain = gainAt(base, step, low, high, block + t - origin);
            out[lane][t] = y * gain;
        }
        s.x1[v] = x1;
        s.x2[v] = x2;
        s.y1[v] = y1;
        s.y2[v] = y2;
    }
}

template <typename Frame>
void interpolatePortable(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames,
                         float* out)
{
    for (int t = 0; t < frames; ++t) {
        double phase = phaseAt(anchor, anchorFrame, step, block + t);
        // Truncation rounds down only for phases of zero or more, which keeps f from going
        // negative. With anchor 10 and step 1.5, three frames past the anchor frame the phase is
        // 14.5: i is 14, f is 0.5 and the taps are frames 13 to 16.
        std::int32_t i = static_cast<std::int32_t>(phase);
        float f = static_cast<float>(phase - static_cast<double>(i));
        const Frame* p = data + i;
        out[t] = cubicPoint(frameValue(p[-1]), frameValue(p[0]), frameValue(p[1]), frameValue(p[2]), f);
    }
}

template void interpolatePortable(const float*, double, int, double, int, int, float*);
template void interpolatePortable(const std::int16_t*, double, int, double, int, int, float*);

#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
namespace {

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}
#endif

bool simdPathAvailable(SimdPath path)
{
    switch (path) {
    case SimdPath::Portable:
        return true;
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
    case SimdPath::Sse2:
        // Part of the x86-64 baseline, so there is nothing to ask the processor.
        return true;
    case SimdPath::Avx2:
        return hasAvx2();
#endif
    default:
        return false;
    }
}

SimdPath bestSimdPath()
{
    if (simdPathAvailable(SimdPath::Avx2))
        return SimdPath::Avx2;
    if (simdPathAvailable(SimdPath::Sse2))
        return SimdPath::Sse2;
    return SimdPath::Portable;
}

template <typename Frame>
InterpolateKernel<Frame> interpolateKernel(SimdPath path)
{
    // Avx2 asked of a processor without it becomes Sse2; in a portable build either becomes
    // Portable.
    if (!simdPathAvailable(path))
        path = bestSimdPath();
    switch (path) {
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
    case SimdPath::Sse2:
        return interpolateSse2<Frame>;
    case SimdPath::Avx2:
        return interpolateAvx2<Frame>;
#endif
    default:
        return interpolatePortable<Frame>;
    }
}

template InterpolateKernel<float> interpolateKernel(SimdPath);
template InterpolateKernel<std::int16_t> interpolateKernel(SimdPath);

GroupKernel groupKernel(SimdPath path)
{
    if (!simdPathAvailable(path))
        path = bestSimdPath();
    switch (path) {
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
    case SimdPath::Sse2:
        return groupKernelSse2;
    case SimdPath::Avx2:
        return groupKernelAvx2;
#endif
    default:
        return groupKernelPortable;
    }
}

namespace {

// Two groups one after the other, where the instruction set gains nothing
// from interleaving them.
template <GroupKernel kernel>
void pairOf(const LaneState& s, int first, int second, const float (*in)[kControlFrames], int frames, int block,
            float (*out)[kControlFrames])
{
    // The first group's history is saved before the second's is loaded, while groupPairAvx2 loads
    // both up front: the paths agree only if the two slot ranges don't overlap.
    kernel(s, first, in, frames, block, out);
    kernel(s, second, in + kLanes, frames, block, out + kLanes);
}

}

GroupPairKernel groupPairKernel(SimdPath path)
{
    if (!simdPathAvailable(path))
        path = bestSimdPath();
    switch (path) {
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
    case SimdPath::Sse2:
        return pairOf<groupKernelSse2>;
    case SimdPath::Avx2:
        return groupPairAvx2;
#endif
    default:
        return pairOf<groupKernelPortable>;
    }
}

}
