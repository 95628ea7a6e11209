#include "engine/synth/Kernels.h"

#include <immintrin.h>

namespace velmora::synth {

// All eight lanes in one vector; built with AVX2 (and no FMA), chosen only
// where the processor has it.
void groupKernelAvx2(const LaneState& s, int first, const float* in, int frames, int block,
                     float (*out)[kControlFrames])
{
    int v = first;
    __m256 b0 = _mm256_loadu_ps(s.b0 + v), b1 = _mm256_loadu_ps(s.b1 + v), b2 = _mm256_loadu_ps(s.b2 + v);
    __m256 a1 = _mm256_loadu_ps(s.a1 + v), a2 = _mm256_loadu_ps(s.a2 + v);
    __m256 x1 = _mm256_loadu_ps(s.x1 + v), x2 = _mm256_loadu_ps(s.x2 + v);
    __m256 y1 = _mm256_loadu_ps(s.y1 + v), y2 = _mm256_loadu_ps(s.y2 + v);
    __m256 base = _mm256_loadu_ps(s.ampBase + v), step = _mm256_loadu_ps(s.ampStep + v);
    __m256i since = _mm256_sub_epi32(_mm256_set1_epi32(block),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.ampOrigin + v)));
    const __m256i one = _mm256_set1_epi32(1);
    alignas(32) float y[8];
    for (int t = 0; t < frames; ++t) {
        __m256 x = _mm256_loadu_ps(in + t * kLanes);
        __m256 acc = _mm256_mul_ps(b0, x);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(b1, x1));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(b2, x2));
        acc = _mm256_sub_ps(acc, _mm256_mul_ps(a1, y1));
        acc = _mm256_sub_ps(acc, _mm256_mul_ps(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = acc;
        __m256 gain = _mm256_add_ps(base, _mm256_mul_ps(_mm256_cvtepi32_ps(since), step));
        since = _mm256_add_epi32(since, one);
        _mm256_store_ps(y, _mm256_mul_ps(acc, gain));
        for (int lane = 0; lane < kLanes; ++lane)
            out[lane][t] = y[lane];
    }
    _mm256_storeu_ps(s.x1 + v, x1);
    _mm256_storeu_ps(s.x2 + v, x2);
    _mm256_storeu_ps(s.y1 + v, y1);
    _mm256_storeu_ps(s.y2 + v, y2);
}

}
