/*
 * Allocates, frees and fills the power-of-two sample ring. create rounds the requested size up and
 * zeroes the samples, setDelay restarts both positions with the write position ahead by the delay,
 * and write copies a run in at most two pieces around the ring's end.
 */
#include "model/plugin/DryDelayRing.h"

#include "engines/base/VtlAlloc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantrel::melvane
{
DryDelayRing* DryDelayRing::create (int32_t requestedSize)
{
    if (requestedSize > (1 << 30))
        throw std::bad_alloc();

    // Doubling from 1 gives the next power of two: 100 becomes 128, and any size below 1 stays 1;
    // the 2^30 limit above keeps the shift inside int32_t.
    int32_t length = 1;
    while (length < requestedSize)
        length <<= 1;

    auto* ring = static_cast<DryDelayRing*> (vtlMalloc ((int32_t) sizeof (DryDelayRing), 8));
    ring->readPosition = 0;
    ring->writePosition = 0;
    ring->length = length;
    ring->mask = length - 1;
    ring->samples = nullptr;
    // If allocating the samples throws, the ring itself is freed before the exception is passed
    // on.
    try
    {
        ring->samples = static_cast<float*> (vtlMalloc (length * (int32_t) sizeof (float), 8));
    }
    catch (...)
    {
        vtlDelete (ring);
        throw;
    }
    std::memset (ring->samples, 0, (size_t) length * sizeof (float));
    return ring;
}

void DryDelayRing::destroy (DryDelayRing* ring) noexcept
{
    if (ring == nullptr)
        return;
    vtlDelete (ring->samples);
    vtlDelete (ring);
}

void DryDelayRing::setDelay (int32_t delay) noexcept
{
    std::memset (samples, 0, (size_t) length * sizeof (float));
    readPosition = 0;
    // Clamped to mask so the distance stays below the length: delay 300 in a ring of 256 becomes
    // 255.
    writePosition = std::clamp (delay, 0, mask);
}

void DryDelayRing::write (const float* source, int32_t count) noexcept
{
    if (count <= 0)
        return;
    // A run longer than the ring keeps only its last length samples: 300 samples into 256 skip the
    // first 44, and the write position moves on by those 44 as if they had been written.
    const int32_t skipped = count > length ? count - length : 0;
    writePosition = (writePosition + skipped) & mask;
    source += skipped;
    const int32_t n = count - skipped;

    // The part that fits before the ring's end; the rest, if any, goes to the start.
    const int32_t first = std::min (n, length - writePosition);
    std::memcpy (samples + writePosition, source, (size_t) first * sizeof (float));
    if (n > first)
        std::memcpy (samples, source + first, (size_t) (n - first) * sizeof (float));
    writePosition = (writePosition + n) & mask;
}
} // namespace vantrel::melvane
