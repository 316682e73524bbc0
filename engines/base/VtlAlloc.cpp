#include "engines/base/VtlAlloc.h"

#include <cstdlib>
#include <new>

namespace
{
// Constant-initialised so that allocations made during any unit's static
// initialisation already see the defaults.
VtlAllocateHook allocateHook = &vtlDefaultAllocate;
VtlReleaseHook releaseHook = &vtlDefaultRelease;
} // namespace

void* vtlDefaultAllocate(int32_t size, int32_t alignment)
{
    if (size < 0)
        return nullptr;

    // posix_memalign wants a power of two that is a multiple of sizeof(void*).
    size_t align = sizeof(void*);
    while (align < static_cast<size_t>(alignment > 0 ? alignment : 1))
        align <<= 1;

    void* p = nullptr;
    // A zero-byte request still yields a distinct, releasable block.
    const size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
    if (posix_memalign(&p, align, bytes) != 0)
        return nullptr;
    return p;
}

void vtlDefaultRelease(void* p)
{
    std::free(p);
}

void* vtlMalloc(int32_t size, int32_t alignment)
{
    if (size < 0)
        throw std::bad_alloc();
    void* p = allocateHook(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void vtlFree(void* p)
{
    if (p != nullptr)
        releaseHook(p);
}

void vtlDelete(void* p) noexcept
{
    if (p != nullptr)
        releaseHook(p);
}

VtlAllocHooks vtlGetAllocHooks()
{
    return { allocateHook, releaseHook };
}

VtlAllocHooks vtlSetAllocHooks(VtlAllocHooks hooks)
{
    const VtlAllocHooks previous { allocateHook, releaseHook };
    if (hooks.allocate == nullptr || hooks.release == nullptr)
    {
        allocateHook = &vtlDefaultAllocate;
        releaseHook = &vtlDefaultRelease;
    }
    else
    {
        allocateHook = hooks.allocate;
        releaseHook = hooks.release;
    }
    return previous;
}
