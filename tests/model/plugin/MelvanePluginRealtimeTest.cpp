// The audio callback allocates nothing once it runs steadily: no operator
// new on the calling thread and nothing through the engines' allocation
// hooks, block after block.
#include "model/plugin/MelvanePlugin.h"

#include "engines/base/VtlAlloc.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> allocationsSeen { 0 };

void* countedAllocate (std::size_t size)
{
    if (countingThisThread)
        ++allocationsSeen;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

VtlAllocHooks originalHooks;
void* countingVtlAllocate (int32_t size, int32_t alignment)
{
    if (countingThisThread)
        ++allocationsSeen;
    return originalHooks.allocate (size, alignment);
}
} // namespace

#if ! defined(__SANITIZE_ADDRESS__)
void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

TEST (MelvanePluginRealtime, SteadyBlocksAllocateNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns operator new";
#else
    MelvanePlugin plugin;
    testsupport::pumpMessages (20);
    plugin.prepareToPlay (44100.0, 480);
    plugin.findFloatParameter ("PitchCorrect")->setValueNotifyingHost (1.0f);
    auto* dryWet = plugin.findFloatParameter ("DryWet");

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    int frame = 0;
    const auto play = [&] (bool count) {
        for (int i = 0; i < 480; ++i, ++frame)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * std::sin (2.0f * 3.14159265f * 233.0f * (float) frame / 44100.0f));
        countingThisThread = count;
        plugin.processBlock (buffer, midi);
        countingThisThread = false;
    };
    for (int b = 0; b < 50; ++b)   // past the first block's parameter sends
        play (false);
    testsupport::pumpMessages (20);

    originalHooks = vtlSetAllocHooks ({ countingVtlAllocate, vtlDefaultRelease });
    allocationsSeen = 0;
    for (int b = 0; b < 300; ++b)
    {
        if (b % 7 == 0)   // a host automating the mix
            dryWet->setValue ((float) (b % 10) / 10.0f);
        play (true);
    }
    vtlSetAllocHooks (originalHooks);

    EXPECT_EQ (allocationsSeen.load(), 0);
    plugin.releaseResources();
    testsupport::pumpMessages (20);
#endif
}
