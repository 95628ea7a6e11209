#pragma once

// Heap allocations counted, for the tests that hold code to allocating
// nothing: a binary that links CountedAllocations.cpp has every operator
// new of the program (nothrow and array forms too, so each delete matches
// its new) counted here, in all and per thread.

#include <cstdint>

namespace velmora::test {

// Allocations so far, by every thread.
std::uint64_t allocationsInAll();
// Allocations so far by the calling thread.
std::uint64_t allocationsOfThisThread();

// Whether this binary's operator new is the counting one (a test that
// counts nothing would pass for the wrong reason).
bool allocationsAreCounted();

}
