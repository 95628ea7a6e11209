#pragma once

// Exponentials, logarithms and sines made of additions and multiplications
// only, in a fixed order: the C library picks among versions of its own by
// processor (with fused multiply-adds or not), whose last bits can differ,
// and the synthesizer must give the same bits on every machine. Accurate to
// about 1e-12, far past what the controls they compute need.

#include <cmath>

namespace velmora::synth::math {

inline double exp2(double x)
{
    if (x < -1020)
        return 0;
    if (x > 1020)
        x = 1020;
    double n = std::floor(x);
    double f = (x - n) * 0.69314718055994530942;  // 2^frac = e^(frac ln 2), frac ln 2 in [0, 0.7)
    double term = 1, sum = 1;
    for (int k = 1; k <= 14; ++k) {
        term = term * f / k;
        sum = sum + term;
    }
    return std::ldexp(sum, static_cast<int>(n));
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
    // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172.
    double z = (m - 1) / (m + 1), z2 = z * z, power = z, sum = 0;
    for (int k = 0; k < 10; ++k) {
        sum = sum + power / (2 * k + 1);
        power = power * z2;
    }
    return e + 2 * sum * 1.44269504088896340736;
}

inline double pow10(double x) { return exp2(x * 3.32192809488736234787); }
inline double log10(double x) { return log2(x) * 0.30102999566398119521; }

// sin and cos of an angle from 0 to pi.
inline void sinCos(double w, double& s, double& c)
{
    // About pi/2: sin w = cos x, cos w = -sin x, |x| <= pi/2.
    double x = w - 1.57079632679489661923, x2 = x * x;
    double sinX = 0, cosX = 0, term = x;
    for (int k = 1; k <= 17; k += 2) {
        sinX = sinX + term;
        term = -term * x2 / ((k + 1) * (k + 2));
    }
    term = 1;
    for (int k = 0; k <= 16; k += 2) {
        cosX = cosX + term;
        term = -term * x2 / ((k + 1) * (k + 2));
    }
    s = cosX;
    c = -sinX;
}

}
