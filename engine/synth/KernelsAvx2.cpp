#include "engine/synth/Kernels.h"

#include <immintrin.h>

#include <type_traits>

namespace velmora::synth {

namespace {

// cubicPoint() on eight frames.
inline __m256 cubic8(__m256 s0, __m256 s1, __m256 s2, __m256 s3, __m256 f)
{
    __m256 z = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), _mm256_sub_ps(s1, s2)), s3), s0);
    __m256 y = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), s0),
                                                                       _mm256_mul_ps(_mm256_set1_ps(5.0f), s1)),
                                                         _mm256_mul_ps(_mm256_set1_ps(4.0f), s2)),
                                           s3),
                             _mm256_mul_ps(f, z));
    __m256 x = _mm256_add_ps(_mm256_sub_ps(s2, s0), _mm256_mul_ps(f, y));
    return _mm256_add_ps(s1, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), f), x));
}

// Where the interpolation reads its taps: floats in place, or 16-bit
// frames widened as they are read.
struct FloatTaps {
    const float* data;
    // Eight frames from i on.
    __m256 load8(int i) const { return _mm256_loadu_ps(data + i); }
    // The four taps around eight phases (frames idx - 1 to idx + 2).
    void gather(__m256i idx, __m256& s0, __m256& s1, __m256& s2, __m256& s3) const
    {
        s0 = _mm256_i32gather_ps(data - 1, idx, 4);
        s1 = _mm256_i32gather_ps(data, idx, 4);
        s2 = _mm256_i32gather_ps(data + 1, idx, 4);
        s3 = _mm256_i32gather_ps(data + 2, idx, 4);
    }
};

struct ShortTaps {
    const std::int16_t* data;
    static __m256 widen(__m256i x) { return _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / 32768.0f)); }
    __m256 load8(int i) const
    {
        return widen(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))));
    }
    void gather(__m256i idx, __m256& s0, __m256& s1, __m256& s2, __m256& s3) const
    {
        // Two frames in each 32-bit read: (idx - 1, idx), then (idx + 1, idx + 2).
        __m256i lo = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data - 1), idx, 2);
        __m256i hi = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data + 1), idx, 2);
        s0 = widen(_mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16));
        s1 = widen(_mm256_srai_epi32(lo, 16));
        s2 = widen(_mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16));
        s3 = widen(_mm256_srai_epi32(hi, 16));
    }
};

// Floats widened beforehand from frames [from, ...) into a buffer.
struct WindowTaps {
    const float* buffer;
    int from;
    __m256 load8(int i) const { return _mm256_loadu_ps(buffer + (i - from)); }
    void gather(__m256i idx, __m256& s0, __m256& s1, __m256& s2, __m256& s3) const
    {
        FloatTaps{buffer}.gather(_mm256_sub_epi32(idx, _mm256_set1_epi32(from)), s0, s1, s2, s3);
    }
};

// The frames of interpolateAvx2 eight at a time; returns how many were done
// (the rest, fewer than eight, are left to the portable loop).
template <typename Taps>
int interpolate8(const Taps& taps, double anchor, int anchorFrame, double step, int block, int frames, float* out)
{
    int t = 0;
    const __m256d a = _mm256_set1_pd(anchor), st = _mm256_set1_pd(step);
    // Frame counts from the anchor as doubles (small whole numbers, exact).
    const __m256d first4 = _mm256_setr_pd(0, 1, 2, 3), next4 = _mm256_setr_pd(4, 5, 6, 7);
    __m256d k = _mm256_set1_pd(static_cast<double>(block - anchorFrame));
    const __m256d eight = _mm256_set1_pd(8);
    for (; t + 8 <= frames; t += 8, k = _mm256_add_pd(k, eight)) {
        __m256d p0 = _mm256_add_pd(a, _mm256_mul_pd(_mm256_add_pd(k, first4), st));
        __m256d p1 = _mm256_add_pd(a, _mm256_mul_pd(_mm256_add_pd(k, next4), st));
        __m128i i0 = _mm256_cvttpd_epi32(p0), i1 = _mm256_cvttpd_epi32(p1);
        __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(p0, _mm256_cvtepi32_pd(i0)));
        __m128 f1 = _mm256_cvtpd_ps(_mm256_sub_pd(p1, _mm256_cvtepi32_pd(i1)));
        __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(f0), f1, 1);
        __m256i idx = _mm256_inserti128_si256(_mm256_castsi128_si256(i0), i1, 1);
        __m256 s0, s1, s2, s3;
        int base = _mm_cvtsi128_si32(i0) - 1;
        int last = _mm_extract_epi32(i1, 3) + 2;
        if (last - base < 16) {
            // All the taps lie in 16 frames from `base`: two loads and
            // permutes instead of four gathers (a note near its sample's
            // pitch, as most are).
            __m256 lo = taps.load8(base), hi = taps.load8(base + 8);
            __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(base));
            const __m256i seven = _mm256_set1_epi32(7), eight = _mm256_set1_epi32(8), one = _mm256_set1_epi32(1);
            auto tap = [&](__m256i r) {
                __m256 fromLo = _mm256_permutevar8x32_ps(lo, r);
                __m256 fromHi = _mm256_permutevar8x32_ps(hi, _mm256_sub_epi32(r, eight));
                return _mm256_blendv_ps(fromLo, fromHi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(r, seven)));
            };
            s0 = tap(_mm256_sub_epi32(rel, one));
            s1 = tap(rel);
            s2 = tap(_mm256_add_epi32(rel, one));
            s3 = tap(_mm256_add_epi32(rel, _mm256_add_epi32(one, one)));
        } else {
            taps.gather(idx, s0, s1, s2, s3);
        }
        _mm256_storeu_ps(out + t, cubic8(s0, s1, s2, s3, f));
    }
    return t;
}

// Frames widened at once for one call, at most: more (a pitch far above
// the sample's) are widened tap by tap.
constexpr int kWindowFrames = 1024;

}

template <typename Frame>
void interpolateAvx2(const Frame* data, double anchor, int anchorFrame, double step, int block, int frames, float* out)
{
    int t = 0;
    if constexpr (std::is_same_v<Frame, float>) {
        t = interpolate8(FloatTaps{data}, anchor, anchorFrame, step, block, frames, out);
    } else if (int whole = frames / 8 * 8; whole > 0) {
        // The frames the vector loop reads: from the first phase's first tap
        // to 16 past the last phase's (its two loads of eight).
        int from = static_cast<std::int32_t>(phaseAt(anchor, anchorFrame, step, block)) - 1;
        int to = static_cast<std::int32_t>(phaseAt(anchor, anchorFrame, step, block + whole - 1)) + 16;
        if (to - from <= kWindowFrames) {
            // Widened once, eight at a time, rather than at every read.
            alignas(32) float window[kWindowFrames + 8];
            for (int i = 0; i <= to - from; i += 8)
                _mm256_store_ps(window + i, ShortTaps{data}.load8(from + i));
            t = interpolate8(WindowTaps{window, from}, anchor, anchorFrame, step, block, whole, out);
        } else {
            t = interpolate8(ShortTaps{data}, anchor, anchorFrame, step, block, whole, out);
        }
    }
    if (t < frames)
        interpolatePortable(data, anchor, anchorFrame, step, block + t, frames - t, out + t);
}

template void interpolateAvx2(const float*, double, int, double, int, int, float*);
template void interpolateAvx2(const std::int16_t*, double, int, double, int, int, float*);

// Turns eight rows of eight floats into eight columns.
inline void transpose8(__m256* r)
{
    __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// One group's filters and gains, all eight lanes in one vector.
struct Lanes8 {
    __m256 b0, b1, b2, a1, a2, x1, x2, y1, y2, base, step, low, high;
    __m256i since;

    Lanes8(const LaneState& s, int v, int block)
        : b0(_mm256_loadu_ps(s.b0 + v))
        , b1(_mm256_loadu_ps(s.b1 + v))
        , b2(_mm256_loadu_ps(s.b2 + v))
        , a1(_mm256_loadu_ps(s.a1 + v))
        , a2(_mm256_loadu_ps(s.a2 + v))
        , x1(_mm256_loadu_ps(s.x1 + v))
        , x2(_mm256_loadu_ps(s.x2 + v))
        , y1(_mm256_loadu_ps(s.y1 + v))
        , y2(_mm256_loadu_ps(s.y2 + v))
        , base(_mm256_loadu_ps(s.ampBase + v))
        , step(_mm256_loadu_ps(s.ampStep + v))
        , low(_mm256_loadu_ps(s.ampLow + v))
        , high(_mm256_loadu_ps(s.ampHigh + v))
        , since(_mm256_sub_epi32(_mm256_set1_epi32(block),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.ampOrigin + v))))
    { }

    // One frame of the eight voices.
    __m256 frame(__m256 x)
    {
        __m256 acc = _mm256_mul_ps(b0, x);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(b1, x1));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(b2, x2));
        acc = _mm256_sub_ps(acc, _mm256_mul_ps(a1, y1));
        acc = _mm256_sub_ps(acc, _mm256_mul_ps(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = acc;
        __m256 gain = _mm256_min_ps(
            _mm256_max_ps(_mm256_add_ps(base, _mm256_mul_ps(_mm256_cvtepi32_ps(since), step)), low), high);
        since = _mm256_add_epi32(since, _mm256_set1_epi32(1));
        return _mm256_mul_ps(acc, gain);
    }

    // Eight frames from t on: lane rows to frame vectors, and back.
    void frames8(const float (*in)[kControlFrames], float (*out)[kControlFrames], int t)
    {
        __m256 r[8];
        for (int lane = 0; lane < kLanes; ++lane)
            r[lane] = _mm256_loadu_ps(in[lane] + t);
        transpose8(r);
        for (int k = 0; k < 8; ++k)
            r[k] = frame(r[k]);
        transpose8(r);
        for (int lane = 0; lane < kLanes; ++lane)
            _mm256_storeu_ps(out[lane] + t, r[lane]);
    }

    void frame1(const float (*in)[kControlFrames], float (*out)[kControlFrames], int t)
    {
        alignas(32) float y[8];
        _mm256_store_ps(
            y, frame(_mm256_setr_ps(in[0][t], in[1][t], in[2][t], in[3][t], in[4][t], in[5][t], in[6][t], in[7][t])));
        for (int lane = 0; lane < kLanes; ++lane)
            out[lane][t] = y[lane];
    }

    void keep(const LaneState& s, int v) const
    {
        _mm256_storeu_ps(s.x1 + v, x1);
        _mm256_storeu_ps(s.x2 + v, x2);
        _mm256_storeu_ps(s.y1 + v, y1);
        _mm256_storeu_ps(s.y2 + v, y2);
    }
};

// Eight frames at a time turned from lane rows to frame vectors and back.
// Built with AVX2 (and no FMA), chosen only where the processor has it.
void groupKernelAvx2(const LaneState& s, int first, const float (*in)[kControlFrames], int frames, int block,
                     float (*out)[kControlFrames])
{
    Lanes8 g(s, first, block);
    int t = 0;
    for (; t + 8 <= frames; t += 8)
        g.frames8(in, out, t);
    for (; t < frames; ++t)
        g.frame1(in, out, t);
    g.keep(s, first);
}

// Two groups side by side: each filter's frames wait on its previous ones,
// and the other group's work fills that wait.
void groupPairAvx2(const LaneState& s, int first, int second, const float (*in)[kControlFrames], int frames, int block,
                   float (*out)[kControlFrames])
{
    Lanes8 a(s, first, block), b(s, second, block);
    int t = 0;
    for (; t + 8 <= frames; t += 8) {
        a.frames8(in, out, t);
        b.frames8(in + kLanes, out + kLanes, t);
    }
    for (; t < frames; ++t) {
        a.frame1(in, out, t);
        b.frame1(in + kLanes, out + kLanes, t);
    }
    a.keep(s, first);
    b.keep(s, second);
}

}
