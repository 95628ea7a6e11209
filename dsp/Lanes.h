#pragma once

// Two and four doubles worked on together: GCC's and Clang's generic
// vectors, which compile for any processor, or plain C++ lane by lane (the
// VELMORA_PORTABLE build). Each lane does exactly the arithmetic a scalar
// would, so both give the same figures to the bit.

namespace velmora::dsp {

#if defined(VELMORA_PORTABLE) || !defined(__GNUC__)

struct Pair {
    double left, right;
    double operator[](int i) const { return i == 0 ? left : right; }
    friend Pair operator+(Pair x, Pair y) { return {x.left + y.left, x.right + y.right}; }
    friend Pair operator-(Pair x, Pair y) { return {x.left - y.left, x.right - y.right}; }
    friend Pair operator*(Pair x, Pair y) { return {x.left * y.left, x.right * y.right}; }
    friend Pair operator*(Pair x, double y) { return {x.left * y, x.right * y}; }
    Pair& operator+=(Pair y) { return *this = *this + y; }
};

#else

// One 16-byte vector register.
using Pair = double __attribute__((vector_size(16)));

#endif

// Two Pairs: registers on any x86-64, where a 32-byte vector without AVX
// would live in memory.
struct Quad {
    Quad() : low{}, high{} { }
    Quad(double a, double b, double c, double d) : low{a, b}, high{c, d} { }
    Pair low, high;
    double operator[](int i) const { return i < 2 ? low[i] : high[i - 2]; }
    Quad& operator+=(Quad y)
    {
        low += y.low;
        high += y.high;
        return *this;
    }
    friend Quad operator*(Quad x, double y)
    {
        x.low = x.low * y;
        x.high = x.high * y;
        return x;
    }
};

}
