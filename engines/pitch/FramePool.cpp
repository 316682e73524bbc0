/*
 * Keeps a fixed block of frame slots, each with an in-use flag, plus an address-to-slot map so
 * release finds a slot without searching. initSlots rebuilds the block only when the count
 * changes. It then frees every slot, runs the initialiser on each frame and refills the map.
 */
#include "engines/pitch/FramePool.h"

#include <new>

FramePool::~FramePool()
{
    releaseSlots();
}

void FramePool::releaseSlots() noexcept
{
    for (int32_t i = 0; i < count; ++i)
        slots[i].frame.~AnalysisFrame();
    vtlDelete(slots);
    slots = nullptr;
    count = 0;
    index.clear();
}

void FramePool::initSlots(int32_t newCount, void (*initialise)(void* callable, AnalysisFrame&), void* callable)
{
    // A different count leaves slots null after the release, so the block below is rebuilt; the
    // same count keeps the existing frames.
    if (newCount != count)
        releaseSlots();
    if (slots == nullptr && newCount > 0)
    {
        if (newCount > INT32_MAX / static_cast<int32_t>(sizeof(Slot)))
            throw std::bad_alloc();
        slots = static_cast<Slot*>(vtlMalloc(newCount * static_cast<int32_t>(sizeof(Slot)), 16));
        for (int32_t i = 0; i < newCount; ++i)
        {
            slots[i].inUse = false;
            new (&slots[i].frame) AnalysisFrame();
        }
        count = newCount;
    }
    try
    {
        for (int32_t i = 0; i < count; ++i)
        {
            slots[i].inUse = false;
            if (initialise != nullptr)
                initialise(callable, slots[i].frame);
            // With the same count the addresses are already keys, so this only overwrites values
            // and allocates no new node.
            index[&slots[i].frame] = i;
        }
    }
    catch (...)
    {
        // An initialiser failure empties the pool before rethrowing, so no partly initialised
        // frames remain.
        releaseSlots();
        throw;
    }
}

AnalysisFrame* FramePool::acquire()
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (!slots[i].inUse)
        {
            slots[i].inUse = true;
            return &slots[i].frame;
        }
    }
    return nullptr;
}

void FramePool::release(AnalysisFrame* frame)
{
    const auto it = index.find(frame);
    if (it != index.end())
        slots[it->second].inUse = false;
}

int32_t FramePool::getInUse() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        n += slots[i].inUse ? 1 : 0;
    return n;
}
