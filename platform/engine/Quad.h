#pragma once

// Four doubles worked on together: GCC's and Clang's generic vectors, which
// compile for any processor, or plain C++ lane by lane (the VELMORA_PORTABLE
// build). Each lane does exactly the arithmetic a scalar would, so both
// give the same figures to the bit.

namespace velmora::engine {

#if defined(VELMORA_PORTABLE) || !defined(__GNUC__)

struct Quad {
    Quad() : lane{} {}
    Quad(double a, double b, double c, double d) : lane{a, b, c, d} {}
    double lane[4];
    double operator[](int i) const { return lane[i]; }
    Quad& operator+=(Quad y)
    {
        for (int i = 0; i < 4; ++i)
            lane[i] += y.lane[i];
        return *this;
    }
    friend Quad operator*(Quad x, double y)
    {
        for (double& value : x.lane)
            value *= y;
        return x;
    }
};

#else

// Two halves of GCC's and Clang's 16-byte generic vectors: registers on any
// x86-64 (a 32-byte vector without AVX would live in memory).
struct Quad {
    using Pair = double __attribute__((vector_size(16)));
    Quad() : low{}, high{} {}
    Quad(double a, double b, double c, double d) : low{a, b}, high{c, d} {}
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
        x.low *= y;
        x.high *= y;
        return x;
    }
};

#endif

}
