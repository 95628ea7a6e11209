#include "engine/synth/Kernels.h"

#include <immintrin.h>

namespace velmora::synth {

namespace {

// cubicPoint() on eight frames.
inline __m256 cubic8(__m256 s0, __m256 s1, __m256 s2, __m256 s3, __m256 f)
{
    __m256 z = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), _mm256_sub_ps(s1, s2)), s3), s0);
    __m256 y = _mm256_add_ps(
        _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), s0),
                                                  _mm256_mul_ps(_mm256_set1_ps(5.0f), s1)),
                                    _mm256_mul_ps(_mm256_set1_ps(4.0f), s2)),
                      s3),
        _mm256_mul_ps(f, z));
    __m256 x = _mm256_add_ps(_mm256_sub_ps(s2, s0), _mm256_mul_ps(f, y));
    return _mm256_add_ps(s1, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), f), x));
}

}

void interpolateAvx2(const float* data, double anchor, int anchorFrame, double step, int block, int frames,
                     float* out)
{
    int t = 0;
    const __m256d a = _mm256_set1_pd(anchor), st = _mm256_set1_pd(step);
    for (; t + 8 <= frames; t += 8) {
        int k = block + t - anchorFrame;
        __m256d p0 = _mm256_add_pd(a, _mm256_mul_pd(_mm256_setr_pd(k, k + 1, k + 2, k + 3), st));
        __m256d p1 = _mm256_add_pd(a, _mm256_mul_pd(_mm256_setr_pd(k + 4, k + 5, k + 6, k + 7), st));
        __m128i i0 = _mm256_cvttpd_epi32(p0), i1 = _mm256_cvttpd_epi32(p1);
        __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(p0, _mm256_cvtepi32_pd(i0)));
        __m128 f1 = _mm256_cvtpd_ps(_mm256_sub_pd(p1, _mm256_cvtepi32_pd(i1)));
        __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(f0), f1, 1);
        __m256i idx = _mm256_inserti128_si256(_mm256_castsi128_si256(i0), i1, 1);
        __m256 s0 = _mm256_i32gather_ps(data - 1, idx, 4);
        __m256 s1 = _mm256_i32gather_ps(data, idx, 4);
        __m256 s2 = _mm256_i32gather_ps(data + 1, idx, 4);
        __m256 s3 = _mm256_i32gather_ps(data + 2, idx, 4);
        alignas(32) float v[8];
        _mm256_store_ps(v, cubic8(s0, s1, s2, s3, f));
        for (int r = 0; r < 8; ++r)
            out[(t + r) * kLanes] = v[r];
    }
    if (t < frames)
        interpolatePortable(data, anchor, anchorFrame, step, block + t, frames - t, out + t * kLanes);
}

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
