/*
 * Implements the FIFO with one ring per channel, each update moving every ring's indices by the
 * same count. write only records the caller's channel pointers. peek and advance take frames from
 * the rings first, then from that recorded block. commit copies the unread rest of the block into
 * the rings. init must succeed before any of these do anything.
 */
#include "engines/base/CBuffSrc.h"

#include "engines/base/VtlAlloc.h"

#include <cstring>

namespace
{
// Capacity 7 gives 8 and capacity 8 gives 16; the result minus one serves as the wrapping mask.
int32_t ringSizeFor(int32_t capacity)
{
    // Smallest power of two above capacity (room for capacity frames plus the
    // one free slot that tells a full ring from an empty one).
    int32_t size = 1;
    while (size <= capacity)
        size <<= 1;
    return size;
}

// Copies count samples out of a ring starting at index from, wrapping.
void copyOut(const float* ring, int32_t size, int32_t from, float* dst, int32_t count)
{
    // first is the part before the ring's end: with size 16, from 14 and count 5 it is 2, and the
    // other 3 come from index 0.
    const int32_t first = count < size - from ? count : size - from;
    std::memcpy(dst, ring + from, sizeof(float) * static_cast<size_t>(first));
    if (count > first)
        std::memcpy(dst + first, ring, sizeof(float) * static_cast<size_t>(count - first));
}

// Copies count samples into a ring starting at index to, wrapping.
void copyIn(float* ring, int32_t size, int32_t to, const float* src, int32_t count)
{
    const int32_t first = count < size - to ? count : size - to;
    std::memcpy(ring + to, src, sizeof(float) * static_cast<size_t>(first));
    if (count > first)
        std::memcpy(ring, src + first, sizeof(float) * static_cast<size_t>(count - first));
}
} // namespace

CBuffSrc::~CBuffSrc()
{
    deallocate();
}

int32_t CBuffSrc::ringContent() const
{
    if (rings == nullptr)
        return 0;
    const FifoRing& r = *rings[0];
    // Masking the difference copes with a write index that has wrapped past read: write 3, read 14
    // and mask 15 give 5. Channel 0 stands for all rings because they move together.
    return (r.write - r.read) & r.mask;
}

void CBuffSrc::dropRegistration()
{
    // Zero counts take the dropped block out of available(), and the nulled array keeps no caller
    // pointer.
    if (registered != nullptr)
        std::memset(registered, 0, sizeof(float*) * static_cast<size_t>(channelCount));
    registeredRead = 0;
    registeredCount = 0;
}

bool CBuffSrc::init(int32_t channels, int32_t newCapacity, int32_t lag, bool clear)
{
    // The upper bound keeps ringSizeFor's doubling and the 4 * size byte count within int32_t.
    if (channels < 1 || newCapacity < 1 || lag < 0 || lag > newCapacity
        || newCapacity > (INT32_MAX / 8))
        return false;

    if (channels != channelCount || newCapacity != capacity || rings == nullptr)
    {
        deallocate();
        const int32_t size = ringSizeFor(newCapacity);
        try
        {
            registered = static_cast<float**>(vtlMalloc(channels * static_cast<int32_t>(sizeof(float*)), 8));
            std::memset(registered, 0, sizeof(float*) * static_cast<size_t>(channels));
            rings = static_cast<FifoRing**>(vtlMalloc(channels * static_cast<int32_t>(sizeof(FifoRing*)), 8));
            std::memset(rings, 0, sizeof(FifoRing*) * static_cast<size_t>(channels));
            // channelCount is set before the rings are filled, and every entry was nulled first.
            // The deallocate in the catch therefore walks only what exists and skips samples of
            // rings never obtained.
            channelCount = channels;
            for (int32_t c = 0; c < channels; ++c)
            {
                FifoRing* r = static_cast<FifoRing*>(vtlMalloc(sizeof(FifoRing), 8));
                r->read = r->write = 0;
                r->size = size;
                r->mask = size - 1;
                r->samples = nullptr;
                rings[c] = r;
                r->samples = static_cast<float*>(vtlMalloc(4 * size, 8));
            }
        }
        catch (...)
        {
            deallocate();
            throw;
        }
        capacity = newCapacity;
    }

    for (int32_t c = 0; c < channelCount; ++c)
    {
        FifoRing& r = *rings[c];
        if (clear)
            std::memset(r.samples, 0, sizeof(float) * static_cast<size_t>(r.size));
        r.read = 0;
        // lag is at most capacity, which is below size, so the mask keeps it unchanged. lag frames
        // are readable at once: zeros when clear, otherwise whatever the ring held.
        r.write = lag & r.mask;
    }
    return true;
}

bool CBuffSrc::write(float** channelPointers, int32_t frames)
{
    if (channelPointers == nullptr || frames < 0 || rings == nullptr)
        return false;
    if (!commit())
        return false;
    // Only the channel pointers are copied; the samples stay in the caller's arrays until read or
    // committed.
    std::memcpy(registered, channelPointers, sizeof(float*) * static_cast<size_t>(channelCount));
    registeredRead = 0;
    registeredCount = frames;
    return true;
}

bool CBuffSrc::commit()
{
    if (registeredCount == 0)
    {
        dropRegistration();
        return true;
    }
    if (rings == nullptr)
        return false;

    const int32_t rest = registeredCount - registeredRead;
    // The test is against capacity, not ring size, so one slot stays free. With capacity 8, 5
    // frames held and 4 unread, 9 > 8 is refused and nothing moves.
    if (ringContent() + rest > capacity)
        return false;

    for (int32_t c = 0; c < channelCount; ++c)
    {
        FifoRing& r = *rings[c];
        copyIn(r.samples, r.size, r.write, registered[c] + registeredRead, rest);
        r.write = (r.write + rest) & r.mask;
    }
    dropRegistration();
    return true;
}

bool CBuffSrc::peek(float** destination, int32_t frames) const
{
    if (frames < 0 || rings == nullptr)
        return false;
    if (frames == 0)
        return true;
    if (destination == nullptr)
        return false;

    const int32_t content = ringContent();
    // Rings first, then the unread block: with 3 in the rings, 10 unread and 5 asked, that is 3
    // and 2. A shortfall returns before any copy.
    const int32_t ringPart = frames < content ? frames : content;
    const int32_t unread = registeredCount - registeredRead;
    const int32_t registeredPart = unread < frames - ringPart ? unread : frames - ringPart;
    if (ringPart + registeredPart != frames)
        return false;

    for (int32_t c = 0; c < channelCount; ++c)
    {
        const FifoRing& r = *rings[c];
        if (ringPart > 0)
            copyOut(r.samples, r.size, r.read, destination[c], ringPart);
        if (registeredPart > 0)
            std::memcpy(destination[c] + ringPart, registered[c] + registeredRead,
                        sizeof(float) * static_cast<size_t>(registeredPart));
    }
    return true;
}

bool CBuffSrc::advance(int32_t frames)
{
    if (frames < 0 || frames > available())
        return false;
    const int32_t content = ringContent();
    // The same split as peek, so an advance after a peek discards exactly the frames it copied.
    const int32_t fromRings = frames < content ? frames : content;
    for (int32_t c = 0; c < channelCount; ++c)
    {
        FifoRing& r = *rings[c];
        r.read = (r.read + fromRings) & r.mask;
    }
    registeredRead += frames - fromRings;
    return true;
}

bool CBuffSrc::readIfAvailable(float** destination, int32_t frames)
{
    if (!peek(destination, frames))
        return false;
    // advance cannot fail here, since the successful peek already proved frames ≤ available().
    return advance(frames);
}

int32_t CBuffSrc::available() const
{
    if (rings == nullptr)
        return 0;
    return ringContent() + (registeredCount - registeredRead);
}

bool CBuffSrc::reset(bool release)
{
    dropRegistration();
    for (int32_t c = 0; rings != nullptr && c < channelCount; ++c)
    {
        FifoRing& r = *rings[c];
        r.read = r.write = 0;
        std::memset(r.samples, 0, sizeof(float) * static_cast<size_t>(r.size));
    }
    if (release)
        deallocate();
    return true;
}

void CBuffSrc::deallocate()
{
    if (rings != nullptr)
    {
        for (int32_t c = 0; c < channelCount; ++c)
        {
            // A null entry, possible after a failed init, has no samples to release.
            if (rings[c] != nullptr)
                vtlDelete(rings[c]->samples);
            vtlDelete(rings[c]);
        }
    }
    vtlDelete(rings);
    vtlDelete(registered);
    rings = nullptr;
    registered = nullptr;
    channelCount = 0;
    capacity = 0;
    registeredRead = 0;
    registeredCount = 0;
}
