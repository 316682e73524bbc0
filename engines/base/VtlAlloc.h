#pragma once
// Allocation hooks of the signal-processing engines.
//
// Every object, array and buffer of the engines is obtained through vtlMalloc
// and released through vtlFree (or vtlDelete on clean-up paths). Both call a
// process-wide hook pair; by default the hooks are the C runtime's aligned
// allocator (posix_memalign / free).
//
// Threads: the functions keep no state of their own and are as thread-safe as
// the runtime allocator. They allocate, so the audio thread never calls them
// once an engine is built. The hook pair itself is a plain pair of pointers:
// replace it only while no engine allocates (tests do so between cases).

#include <cstdint>

using VtlAllocateHook = void* (*)(int32_t sizeBytes, int32_t alignmentBytes);
using VtlReleaseHook = void (*)(void* p);

struct VtlAllocHooks
{
    VtlAllocateHook allocate = nullptr;
    VtlReleaseHook release = nullptr;
};

// Returns size bytes aligned to alignment bytes. Never returns null: a
// negative size or a failed allocation throws std::bad_alloc. Not cleared.
void* vtlMalloc(int32_t size, int32_t alignment);

// Releases memory from vtlMalloc; a null pointer does nothing.
void vtlFree(void* p);

// The same release, guaranteed not to throw (clean-up while an exception
// propagates).
void vtlDelete(void* p) noexcept;

// The hook pair in force.
VtlAllocHooks vtlGetAllocHooks();

// Installs a new hook pair and returns the previous one. A pair with a null
// member restores the default hooks. Meant for tests (counting, injected
// failures); nothing in the product replaces the hooks.
VtlAllocHooks vtlSetAllocHooks(VtlAllocHooks hooks);

// The default hooks (posix_memalign / free); the allocate hook returns null
// for a negative size or an impossible request.
void* vtlDefaultAllocate(int32_t size, int32_t alignment);
void vtlDefaultRelease(void* p);
