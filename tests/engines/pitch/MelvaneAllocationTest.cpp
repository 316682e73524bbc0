// Counts every allocation made while the engine processes: through the
// engines' allocation hooks, through operator new, and (outside the
// AddressSanitizer build, which owns malloc) through malloc itself.

#include "engines/pitch/Melvane.h"

#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Counting is on only between the assignments in each test, so setup and gtest's own allocations
// are not counted.
std::atomic<bool> counting { false };
// mallocCalls, newCalls and hookCalls count malloc, global operator new and the engines'
// allocation hook respectively.
std::atomic<long> mallocCalls { 0 };
std::atomic<long> newCalls { 0 };
std::atomic<long> hookCalls { 0 };

// Installed with vtlSetAllocHooks. It counts the call and then forwards to the default allocator,
// so the engine behaves as usual.
void* countingHook(int32_t size, int32_t alignment)
{
    if (counting.load())
        ++hookCalls;
    return vtlDefaultAllocate(size, alignment);
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Declares the C library's internal allocator so the replacement malloc can forward to it without
// calling itself.
extern "C" void* __libc_malloc(size_t size);
// Replaces malloc for the whole test binary. The AddressSanitizer build leaves malloc to the
// sanitizer.
extern "C" void* malloc(size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        ++mallocCalls;
    return __libc_malloc(size);
}
#endif

// Goes through std::malloc, so each counted new is also counted once as malloc. Zero-byte requests
// get a unique block, and failure throws bad_alloc.
void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        ++newCalls;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Memory from the replacement new comes from malloc, so both delete forms free it with std::free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(MelvaneAllocation, ProcessFlushAndSettersAllocateNothing)
{
    const VtlAllocHooks previous = vtlSetAllocHooks({ countingHook, vtlDefaultRelease });
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        MelvaneIf* engine = nullptr;
        ASSERT_EQ(MelvaneIf::createInstance(&engine, 1024, 44100.0f, channels), 0);
        auto* m = static_cast<Melvane*>(engine);
        std::vector<float> in(1024), out0(1024), out1(1024);
        const float* inputs[2] = { in.data(), in.data() };
        float* outputs[2] = { out0.data(), out1.data() };
        float chroma[12];

        // Counters are zeroed after createInstance, because construction is allowed to allocate.
        mallocCalls = newCalls = hookCalls = 0;
        counting = true;
        for (int call = 0; call < 300; ++call)
        {
            for (int i = 0; i < 1024; ++i)
                in[i] = 0.3f * std::sin(0.0627f * static_cast<float>(call * 1024 + i))
                        + 0.2f * std::sin(0.0939f * static_cast<float>(call * 1024 + i));
            // Each call changes every setter with in-range values, so parameter changes are
            // covered along with processing.
            m->setPitchClassOffset(call % 12, static_cast<float>(call % 5) - 2.0f);
            m->setPitchClassActive((call + 3) % 12, call % 7 != 0);
            m->setCorrectionAmount(static_cast<float>(call % 10) / 10.0f);
            m->setSmoothing(static_cast<float>(call % 300));
            m->setSensitivity(static_cast<float>(call % 4) / 4.0f);
            m->setTransients(static_cast<float>(call % 3) / 2.0f);
            m->setEnvelopePreservation(call % 20 < 10);
            m->process(inputs, 1024, outputs);
            m->getChroma(chroma);
        }
        for (int i = 0; i < 20; ++i)
            m->flush(outputs);
        m->reset();
        m->process(inputs, 1024, outputs);
        counting = false;

        EXPECT_EQ(hookCalls.load(), 0);
        EXPECT_EQ(newCalls.load(), 0);
        EXPECT_EQ(mallocCalls.load(), 0);
        MelvaneIf::destroyInstance(&engine);
    }
    // Restores the hooks that were installed before.
    vtlSetAllocHooks(previous);
}

// Proves the counters see real allocations; without this, the zero counts above would prove
// nothing.
TEST(MelvaneAllocation, CountersSeeAllocations)
{
    mallocCalls = newCalls = 0;
    counting = true;
    void* p = std::malloc(16);
    int* q = new int(3);
    counting = false;
    std::free(p);
    delete q;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(mallocCalls.load(), 2); // the malloc and the one inside operator new
#endif
    EXPECT_EQ(newCalls.load(), 1);
}
