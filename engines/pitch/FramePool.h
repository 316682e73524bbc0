#pragma once
// FramePool: the engine's fixed set of analysis frames. A frame is acquired
// for each analysis and released when the synthesis hands it back; the pool
// is sized so that acquire always finds a free slot in steady state.
//
// Threads: init allocates when the count changes (engine initialisation);
// again with the same count (the engine's reset) it allocates nothing beyond
// what the initialiser does. acquire and release allocate nothing (the
// address index is filled by init) and take no lock. Used by the thread that
// runs the engine.

#include "engines/base/VtlAlloc.h"
#include "engines/pitch/AnalysisFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>

// Routes the index's nodes through the engines' allocation hooks.
template <typename T>
struct VtlAllocator
{
    using value_type = T;
    VtlAllocator() = default;
    template <typename U>
    VtlAllocator(const VtlAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(INT32_MAX) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(vtlMalloc(static_cast<int32_t>(n * sizeof(T)), alignof(T) < 8 ? 8 : alignof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { vtlDelete(p); }
    template <typename U>
    bool operator==(const VtlAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const VtlAllocator<U>&) const noexcept
    {
        return false;
    }
};

class FramePool
{
public:
    FramePool() = default;
    ~FramePool();

    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Holds count frames (re-created when the count changes), every slot
    // free; calls initialiser on every frame when given. Throws
    // std::bad_alloc (the pool is then empty). The initialiser is only
    // referred to, never copied: a reset with the same count allocates
    // nothing on any target, whatever the initialiser captures.
    template <typename Initialiser>
    void init(int32_t count, Initialiser&& initialiser)
    {
        using Callable = std::remove_reference_t<Initialiser>;
        initSlots(count, [](void* callable, AnalysisFrame& frame) { (*static_cast<Callable*>(callable))(frame); },
                  const_cast<void*>(static_cast<const void*>(&initialiser)));
    }
    void init(int32_t count) { initSlots(count, nullptr, nullptr); }

    // The free frame with the lowest slot, marked in use; null when every
    // slot is in use.
    AnalysisFrame* acquire();

    // Marks the frame's slot free; a frame of another pool is ignored.
    void release(AnalysisFrame* frame);

    int32_t getCount() const { return count; }
    int32_t getInUse() const;

private:
    struct Slot
    {
        bool inUse;
        AnalysisFrame frame;
    };

    void initSlots(int32_t count, void (*initialise)(void* callable, AnalysisFrame&), void* callable);
    void releaseSlots() noexcept;

    int32_t count = 0;
    Slot* slots = nullptr;
    std::map<const AnalysisFrame*, int32_t, std::less<const AnalysisFrame*>,
             VtlAllocator<std::pair<const AnalysisFrame* const, int32_t>>>
        index;
};
