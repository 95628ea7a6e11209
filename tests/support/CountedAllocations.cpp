/*
 * Replaces the global operator new and delete with versions over malloc and free that count
 * allocations. The array and nothrow forms of new end in the plain one, so a request is counted
 * once whichever form is used. Frees are not counted, so the figures only grow.
 */
#include "tests/support/CountedAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> inAll{0};
thread_local std::uint64_t ofThisThread = 0;

}

namespace velmora::test {

std::uint64_t allocationsInAll()
{
    return inAll.load();
}

std::uint64_t allocationsOfThisThread()
{
    return ofThisThread;
}

bool allocationsAreCounted()
{
    const std::uint64_t before = ofThisThread;
    // C++ allows a matched new and delete to be dropped; the volatile write gives the pair an
    // effect that has to stay.
    delete new volatile int(0);
    return ofThisThread > before;
}

}

void* operator new(std::size_t size)
{
    // Counted before malloc runs, so a request that fails counts too.
    inAll.fetch_add(1, std::memory_order_relaxed);
    ++ofThisThread;
    // malloc(0) may return null, which would look like a failure here, so size 0 asks for 1 byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
