#pragma once

// Exponentials, logarithms and sines made of additions and multiplications
// only, in a fixed order: the C library picks among versions of its own by
// processor (with fused multiply-adds or not), whose last bits can differ,
// and the synthesizer must give the same bits on every machine. Accurate to
// about 1e-12, far past what the controls they compute need.

#include <bit>
#include <cmath>
#include <cstdint>

namespace velmora::synth::math {

// 2^n for a whole n in the normal range, exactly.
inline double powerOfTwo(int n)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// e^f by its series to f^14 / 14!, evaluated from the top; |f| < 0.7.
inline double expSeries(double f)
{
    constexpr double c[] = {1.0,
                            1.0,
                            1.0 / 2,
                            1.0 / 6,
                            1.0 / 24,
                            1.0 / 120,
                            1.0 / 720,
                            1.0 / 5040,
                            1.0 / 40320,
                            1.0 / 362880,
                            1.0 / 3628800,
                            1.0 / 39916800,
                            1.0 / 479001600,
                            1.0 / 6227020800.0,
                            1.0 / 87178291200.0};
    double sum = c[14];
    for (int k = 13; k >= 0; --k)
        sum = sum * f + c[k];
    return sum;
}

// 2^(j / 256) for j from 0 to 255.
struct Exp2Table {
    double value[256];
    Exp2Table()
    {
        for (int j = 0; j < 256; ++j)
            value[j] = expSeries(j / 256.0 * 0.69314718055994530942);
    }
};

inline double exp2(double x)
{
    static const Exp2Table table;
    if (x < -1020)
        return 0;
    if (x > 1020)
        x = 1020;
    // x = n / 256 + f, 0 <= f < 1/256: 2^x = 2^(n div 256) 2^((n mod 256) / 256) e^(f ln 2).
    double scaled = x * 256.0;
    int whole = static_cast<int>(scaled);  // toward zero, then down
    if (whole > scaled)
        --whole;
    double f = (x - whole / 256.0) * 0.69314718055994530942;
    double sum = ((((1.0 / 24) * f + 1.0 / 6) * f + 1.0 / 2) * f + 1.0) * f + 1.0;
    return table.value[whole & 255] * sum * powerOfTwo(whole >> 8);
}

inline double log2(double x)
{
    if (!(x > 0))
        return -1100;
    int e = 0;
    double m = std::frexp(x, &e);  // [0.5, 1)
    if (m < 0.70710678118654752440) {
        m = m * 2;
        e = e - 1;
    }
    // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172: the series to z^21.
    double z = (m - 1) / (m + 1), z2 = z * z;
    constexpr double c[] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9, 1.0 / 11,
                            1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21};
    double sum = c[10];
    for (int k = 9; k >= 0; --k)
        sum = sum * z2 + c[k];
    return e + 2 * z * sum * 1.44269504088896340736;
}

constexpr double kLog2Of10 = 3.32192809488736234787;

inline double pow10(double x)
{
    return exp2(x * kLog2Of10);
}
inline double log10(double x)
{
    return log2(x) * 0.30102999566398119521;
}

// sin and cos of an angle from 0 to pi.
inline void sinCos(double w, double& s, double& c)
{
    // About pi/2: sin w = cos x, cos w = -sin x, |x| <= pi/2; the series to
    // x^18.
    double x = w - 1.57079632679489661923, x2 = x * x;
    constexpr double sinC[] = {1.0,
                               -1.0 / 6,
                               1.0 / 120,
                               -1.0 / 5040,
                               1.0 / 362880,
                               -1.0 / 39916800,
                               1.0 / 6227020800.0,
                               -1.0 / 1307674368000.0,
                               1.0 / 355687428096000.0,
                               -1.0 / 121645100408832000.0};
    constexpr double cosC[] = {1.0,
                               -1.0 / 2,
                               1.0 / 24,
                               -1.0 / 720,
                               1.0 / 40320,
                               -1.0 / 3628800,
                               1.0 / 479001600,
                               -1.0 / 87178291200.0,
                               1.0 / 20922789888000.0,
                               -1.0 / 6402373705728000.0};
    double sinX = sinC[9], cosX = cosC[9];
    for (int k = 8; k >= 0; --k) {
        sinX = sinX * x2 + sinC[k];
        cosX = cosX * x2 + cosC[k];
    }
    s = cosX;
    c = -(sinX * x);
}

}
