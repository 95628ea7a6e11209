#include "engine/synth/Kernels.h"

#include <emmintrin.h>

namespace velmora::synth {

// Two halves of four lanes, each a copy of the portable loop in vectors.
void groupKernelSse2(const LaneState& s, int first, const float* in, int frames, int block,
                     float (*out)[kControlFrames])
{
    for (int half = 0; half < 2; ++half) {
        int v = first + 4 * half;
        __m128 b0 = _mm_loadu_ps(s.b0 + v), b1 = _mm_loadu_ps(s.b1 + v), b2 = _mm_loadu_ps(s.b2 + v);
        __m128 a1 = _mm_loadu_ps(s.a1 + v), a2 = _mm_loadu_ps(s.a2 + v);
        __m128 x1 = _mm_loadu_ps(s.x1 + v), x2 = _mm_loadu_ps(s.x2 + v);
        __m128 y1 = _mm_loadu_ps(s.y1 + v), y2 = _mm_loadu_ps(s.y2 + v);
        __m128 base = _mm_loadu_ps(s.ampBase + v), step = _mm_loadu_ps(s.ampStep + v);
        __m128i since = _mm_sub_epi32(_mm_set1_epi32(block),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ampOrigin + v)));
        const __m128i one = _mm_set1_epi32(1);
        alignas(16) float y[4];
        for (int t = 0; t < frames; ++t) {
            __m128 x = _mm_loadu_ps(in + t * kLanes + 4 * half);
            __m128 acc = _mm_mul_ps(b0, x);
            acc = _mm_add_ps(acc, _mm_mul_ps(b1, x1));
            acc = _mm_add_ps(acc, _mm_mul_ps(b2, x2));
            acc = _mm_sub_ps(acc, _mm_mul_ps(a1, y1));
            acc = _mm_sub_ps(acc, _mm_mul_ps(a2, y2));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = acc;
            __m128 gain = _mm_add_ps(base, _mm_mul_ps(_mm_cvtepi32_ps(since), step));
            since = _mm_add_epi32(since, one);
            _mm_store_ps(y, _mm_mul_ps(acc, gain));
            out[4 * half][t] = y[0];
            out[4 * half + 1][t] = y[1];
            out[4 * half + 2][t] = y[2];
            out[4 * half + 3][t] = y[3];
        }
        _mm_storeu_ps(s.x1 + v, x1);
        _mm_storeu_ps(s.x2 + v, x2);
        _mm_storeu_ps(s.y1 + v, y1);
        _mm_storeu_ps(s.y2 + v, y2);
    }
}

}
