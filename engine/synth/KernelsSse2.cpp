/*
 * Does the interpolation and the group filter with four-lane SSE2 vectors, repeating the scalar
 * arithmetic step for step so that the results match. Interpolation works along time, four frames
 * of one voice per vector, and leaves the last one to three frames to interpolatePortable. The
 * filter can't do that, as each frame needs the one before it, so it works across voices, one
 * frame of four voices per vector, and covers a group of eight in two passes.
 */
#include "engine/synth/Kernels.h"

#include <emmintrin.h>

namespace velmora::synth {

namespace {

// cubicPoint() on four frames.
inline __m128 cubic4(__m128 s0, __m128 s1, __m128 s2, __m128 s3, __m128 f)
{
    __m128 z = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(s1, s2)), s3), s0);
    __m128 y = _mm_add_ps(
        _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), s0), _mm_mul_ps(_mm_set1_ps(5.0f), s1)),
                              _mm_mul_ps(_mm_set1_ps(4.0f), s2)),
                   s3),
        _mm_mul_ps(f, z));
    __m128 x = _mm_add_ps(_mm_sub_ps(s2, s0), _mm_mul_ps(f, y));
    return _mm_add_ps(s1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), f), x));
}

}

template <typename Frame>
void interpolateSse2(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames, float* out)
{
    int t = 0;
    const __m128d a = _mm_set1_pd(anchor), st = _mm_set1_pd(step);
    // Frame counts from the anchor as doubles (small whole numbers, exact).
    const __m128d first2 = _mm_setr_pd(0, 1), next2 = _mm_setr_pd(2, 3), four = _mm_set1_pd(4);
    // Each phase is computed afresh from the anchor, as phaseAt() does. Adding step to a running
    // phase instead would gather rounding errors and drift from the other paths.
    __m128d k = _mm_set1_pd(static_cast<double>(block - anchorFrame));
    for (; t + 4 <= frames; t += 4, k = _mm_add_pd(k, four)) {
        __m128d p0 = _mm_add_pd(a, _mm_mul_pd(_mm_add_pd(k, first2), st));
        __m128d p1 = _mm_add_pd(a, _mm_mul_pd(_mm_add_pd(k, next2), st));
        __m128i i0 = _mm_cvttpd_epi32(p0), i1 = _mm_cvttpd_epi32(p1);
        __m128 f0 = _mm_cvtpd_ps(_mm_sub_pd(p0, _mm_cvtepi32_pd(i0)));
        __m128 f1 = _mm_cvtpd_ps(_mm_sub_pd(p1, _mm_cvtepi32_pd(i1)));
        __m128 f = _mm_movelh_ps(f0, f1);
        alignas(16) std::int32_t idx[4];
        // Each conversion leaves its two indices in the low half of its register; joined, they are
        // the four frames' in time order. SSE2 has no gather, so the taps are then fetched one by
        // one through pointers.
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_unpacklo_epi64(i0, i1));
        const Frame* q0 = data + idx[0];
        const Frame* q1 = data + idx[1];
        const Frame* q2 = data + idx[2];
        const Frame* q3 = data + idx[3];
        auto tap = [&](int j) {
            return _mm_setr_ps(frameValue(q0[j]), frameValue(q1[j]), frameValue(q2[j]), frameValue(q3[j]));
        };
        _mm_storeu_ps(out + t, cubic4(tap(-1), tap(0), tap(1), tap(2), f));
    }
    // With 10 frames the loop does 0 to 7, and the last two start at block + 8. Moving block
    // rather than the anchor gives them the same phases they would have had in the loop.
    if (t < frames)
        interpolatePortable(data, anchor, anchorFrame, step, block + t, frames - t, out + t);
}

template void interpolateSse2(const float*, double, int, double, int, int, float*);
template void interpolateSse2(const std::int16_t*, double, int, double, int, int, float*);

// Two halves of four lanes, each a copy of the portable loop in vectors;
// four frames at a time turned from lane rows to frame vectors and back.
void groupKernelSse2(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                     float (*out)[kControlFrames])
{
    for (int half = 0; half < 2; ++half) {
        // The second pass takes slots first + 4 to first + 7 and rows 4 to 7. Slots need no
        // alignment, hence the unaligned loads.
        int v = first + 4 * half;
        int l0 = 4 * half;
        __m128 b0 = _mm_loadu_ps(s.b0 + v), b1 = _mm_loadu_ps(s.b1 + v), b2 = _mm_loadu_ps(s.b2 + v);
        __m128 a1 = _mm_loadu_ps(s.a1 + v), a2 = _mm_loadu_ps(s.a2 + v);
        __m128 x1 = _mm_loadu_ps(s.x1 + v), x2 = _mm_loadu_ps(s.x2 + v);
        __m128 y1 = _mm_loadu_ps(s.y1 + v), y2 = _mm_loadu_ps(s.y2 + v);
        __m128 base = _mm_loadu_ps(s.ampBase + v), step = _mm_loadu_ps(s.ampStep + v);
        __m128 low = _mm_loadu_ps(s.ampLow + v), high = _mm_loadu_ps(s.ampHigh + v);
        // Each lane's own count of frames since its ramp's origin, negative until the origin is
        // reached; frame() adds one per call.
        __m128i since =
            _mm_sub_epi32(_mm_set1_epi32(block), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ampOrigin + v)));
        const __m128i one = _mm_set1_epi32(1);
        auto frame = [&](__m128 x) {
            __m128 acc = _mm_mul_ps(b0, x);
            acc = _mm_add_ps(acc, _mm_mul_ps(b1, x1));
            acc = _mm_add_ps(acc, _mm_mul_ps(b2, x2));
            acc = _mm_sub_ps(acc, _mm_mul_ps(a1, y1));
            acc = _mm_sub_ps(acc, _mm_mul_ps(a2, y2));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = acc;
            // Operand order matters: these instructions return their second operand when the
            // values are equal or one is not a number, just as gainAt() falls back to its limit.
            // Swapped, a NaN would pass through instead of becoming low.
            __m128 gain = _mm_min_ps(_mm_max_ps(_mm_add_ps(base, _mm_mul_ps(_mm_cvtepi32_ps(since), step)), low), high);
            since = _mm_add_epi32(since, one);
            return _mm_mul_ps(acc, gain);
        };
        int t = 0;
        for (; t + 4 <= frames; t += 4) {
            __m128 r0 = _mm_loadu_ps(in[l0] + t), r1 = _mm_loadu_ps(in[l0 + 1] + t);
            __m128 r2 = _mm_loadu_ps(in[l0 + 2] + t), r3 = _mm_loadu_ps(in[l0 + 3] + t);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // After the transpose r0 is frame t of all four voices and r3 is frame t + 3. The
            // calls must stay in this order, as each one shifts the filter history and the ramp
            // count that the next one uses.
            __m128 o0 = frame(r0), o1 = frame(r1), o2 = frame(r2), o3 = frame(r3);
            _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
            _mm_storeu_ps(out[l0] + t, o0);
            _mm_storeu_ps(out[l0 + 1] + t, o1);
            _mm_storeu_ps(out[l0 + 2] + t, o2);
            _mm_storeu_ps(out[l0 + 3] + t, o3);
        }
        alignas(16) float y[4];
        for (; t < frames; ++t) {
            _mm_store_ps(y, frame(_mm_setr_ps(in[l0][t], in[l0 + 1][t], in[l0 + 2][t], in[l0 + 3][t])));
            for (int lane = 0; lane < 4; ++lane)
                out[l0 + lane][t] = y[lane];
        }
        // Only the history is saved. The ramp count isn't, since the next call works it out again
        // from its own block and ampOrigin.
        _mm_storeu_ps(s.x1 + v, x1);
        _mm_storeu_ps(s.x2 + v, x2);
        _mm_storeu_ps(s.y1 + v, y1);
        _mm_storeu_ps(s.y2 + v, y2);
    }
}

}
