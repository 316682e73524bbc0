/*
 * Implements the stream state shared by both converter variants. A single buffer holds a history
 * area before head, where the filter reads back and into which head moves when the reach grows,
 * followed by room for pending input and one call's frames. process validates its arguments,
 * copies input after readEnd + pending, runs filter per channel from one start time, then
 * renormalises time and position around reach and moves the kept frames down. init must succeed
 * first: preload, process and outputFramesFor return 0 while head is null.
 */
#include "engines/resample/CResampleCore.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{
template <typename T>
T* allocateSamples (int64_t count)
{
    // Sizes beyond 32-bit byte counts throw, and init's catch turns that into kOutOfMemory; memory
    // comes back zeroed.
    if (count <= 0 || count > INT32_MAX / static_cast<int64_t> (sizeof (T)))
        throw std::bad_alloc();
    T* p = nullptr;
    if constexpr (std::is_same_v<T, float>)
    {
        p = VectorKernels.allocFloats (static_cast<int32_t> (count));
        VectorKernels.zeroFloats (p, static_cast<int32_t> (count));
    }
    else
    {
        p = static_cast<T*> (vtlMalloc (static_cast<int32_t> (count * sizeof (T)), 8));
        std::memset (p, 0, static_cast<size_t> (count) * sizeof (T));
    }
    return p;
}

template <typename T>
void releaseSamples (T*& p) noexcept
{
    if (p == nullptr)
        return;
    if constexpr (std::is_same_v<T, float>)
    {
        float* f = p;
        VectorKernels.freeFloats (&f);
    }
    else
    {
        vtlDelete (p);
    }
    // Nulling the pointer lets freeBuffers run again from init and the destructor without freeing
    // twice.
    p = nullptr;
}

bool usableRate (float r)
{
    return std::isfinite (r) && r > 0.0f;
}
} // namespace

// Quality q gives 256 q table entries, a half-width of q + 1 frames and cutoff 0.9 + q / 1280
// (0.9008 for q = 1, 0.99375 for q = 120); maxReach is the largest reach the history area admits.
template <typename SampleT, typename CoefT>
CResampleCore<SampleT, CoefT>::CResampleCore (int32_t quality, int32_t maxFramesIn, int32_t channelsIn)
    : tableLength (256 * quality),
      reach (2 * (quality + 1)),
      halfWidth (quality + 1),
      historySize (channelsIn * (1000 * (quality + 1) + 1)),
      channels (channelsIn),
      bufferSize (channelsIn * (maxFramesIn + 1002 * quality + 1003)),
      cutoff (0.9f + static_cast<float> (quality) * 0.025f * 0.03125f),
      maxFrames (maxFramesIn),
      maxReach ((1002 * (quality + 1) + 1) / 2)
{
    restart();
}

template <typename SampleT, typename CoefT>
CResampleCore<SampleT, CoefT>::~CResampleCore()
{
    freeBuffers();
}

template <typename SampleT, typename CoefT>
void CResampleCore<SampleT, CoefT>::restart()
{
    pending = 0;
    reach = 2 * halfWidth;
    readEnd = 2 * halfWidth;
    position = 2 * halfWidth;
    reachGrowth = 0;
    lastOutputCount = 0;
    first = true;
    // Position, readEnd and time all start at the initial reach, so input frame 0 lands at index
    // reach, where the first output is taken.
    time = 2.0 * halfWidth;
    head = buffer != nullptr ? buffer + historySize : nullptr;
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::init()
{
    try
    {
        freeBuffers();
        buffer = allocateSamples<SampleT> (static_cast<int64_t> (historySize) + bufferSize);
        head = buffer + historySize;
        table = allocateSamples<CoefT> (tableLength);
        tableDiff = allocateSamples<CoefT> (tableLength);
        makeFilterTable (tableLength);
    }
    catch (const std::bad_alloc&)
    {
        freeBuffers();
        return kOutOfMemory;
    }
    return kNoError;
}

template <typename SampleT, typename CoefT>
void CResampleCore<SampleT, CoefT>::freeBuffers()
{
    // The allocation itself is kept in `buffer`; head only points into it.
    releaseSamples (table);
    releaseSamples (tableDiff);
    releaseSamples (buffer);
    head = nullptr;
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::reset()
{
    if (buffer != nullptr)
    {
        const int64_t n = static_cast<int64_t> (historySize) + bufferSize;
        std::memset (buffer, 0, static_cast<size_t> (n) * sizeof (SampleT));
    }
    restart();
    return kNoError;
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::preload (const void* samples, int32_t channelsIn, int32_t frames)
{
    // Only history that the buffer can hold next to a full call is accepted.
    if (samples == nullptr || head == nullptr || channelsIn != channels || frames < 0
        || frames > 1000 * halfWidth)
        return 0;
    std::memcpy (head, samples, static_cast<size_t> (frames) * channels * sizeof (SampleT));
    // The stored frames replace what readEnd pointed past, so the next call's input follows them.
    readEnd = frames;
    return frames * channels;
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::outputCount (float factor, int32_t nx)
{
    if (nx <= 0)
        return 0;
    int32_t k = 0;
    // Counts outputs in hundredths of a frame: nx = 10 stops at k = 15 at ratio 1.5, and at k = 5
    // at ratio 0.5, once lrintf (200 k) reaches 1000.
    if (factor >= 1.0f)
    {
        const long limit = lrintf (static_cast<float> (nx) * factor * 100.0f);
        while (100L * k < limit)
            ++k;
    }
    else
    {
        const float inv = 1.0f / factor;
        const long limit = 100L * nx;
        while (lrintf (static_cast<float> (k) * inv * 100.0f) < limit)
            ++k;
    }
    return k;
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::reachFor (float factor) const
{
    // Example: quality 10 at ratio 0.5 needs 2 * 11 + 1 = 23 frames, above the initial 22. Reach
    // never shrinks before restart, and a need above maxReach returns -1.
    const float need = std::max (1.0f, 1.0f / factor) * static_cast<float> (halfWidth) + 1.0f;
    const float r = std::max (static_cast<float> (reach), need);
    if (! (r <= static_cast<float> (maxReach)))
        return -1;
    return static_cast<int32_t> (r);
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::outputFramesFor (int32_t frames, float inputRate, float outputRate) const
{
    if (head == nullptr || ! usableRate (inputRate) || ! usableRate (outputRate) || frames < 0
        || frames > maxFrames)
        return 0;
    const float factor = outputRate / inputRate;
    const int32_t r = reachFor (factor);
    if (r < 0)
        return 0;
    int32_t n = frames + pending;
    // Mirrors process: the first call holds back reach frames as lookahead.
    if (first)
        n -= r;
    return outputCount (factor, n);
}

template <typename SampleT, typename CoefT>
int32_t CResampleCore<SampleT, CoefT>::process (const void* inputIn, void* outputIn, float inputRate,
                                                float outputRate, int32_t channelsIn, int32_t frames)
{
    if (head == nullptr || ! usableRate (inputRate) || ! usableRate (outputRate) || channelsIn != channels
        || frames < 0 || frames > maxFrames || (frames > 0 && inputIn == nullptr))
        return 0;

    const float factor = outputRate / inputRate;
    const int32_t r = reachFor (factor);
    if (r < 0 || ! std::isfinite (factor))
        return 0;

    const auto* input = static_cast<const SampleT*> (inputIn);
    auto* output = static_cast<SampleT*> (outputIn);

    // A faster ratio widens the filter's reach: the buffer head moves back
    // into the history area so that existing frames keep their place.
    if (r != reach)
    {
        const int32_t d = r - reach;
        readEnd += d;
        position += d;
        // head + readEnd * channels stays at the same address, so no sample moves; only the
        // indices shift by d.
        head -= static_cast<ptrdiff_t> (channels) * d;
        reachGrowth += channels * d;
        time += d;
        reach = r;
    }

    // Below ratio 1 the stretched filter's taps sum to about 1 / factor, so the gain is scaled by
    // factor to keep unit level.
    const float g = factor < 1.0f ? gain * factor : gain;

    if (frames > 0)
        std::memcpy (head + static_cast<ptrdiff_t> (readEnd + pending) * channels, input,
                     static_cast<size_t> (frames) * channels * sizeof (SampleT));

    lastOutputCount = 0;
    int32_t nx = pending + frames;
    if (first)
    {
        // The stream's first reach frames are the lookahead of its first
        // output: until they have all arrived, just keep them.
        if (nx < reach)
        {
            pending = nx;
            return 0;
        }
        nx -= reach;
        first = false;
    }

    const int32_t end = readEnd + pending + frames;

    if (nx > 0 && output != nullptr)
    {
        const double start = time;
        double t = start;
        int32_t count = 0;
        // Every channel starts from the same time and returns the same count; time keeps the end
        // reached by the last channel.
        for (int32_t c = 0; c < channels; ++c)
        {
            t = start;
            count = filter (head + c, output + c, factor, t, nx, g);
        }
        time = t;
        lastOutputCount += count;
    }
    else if (nx > 0)
    {
        // No output array: advance the stream as if the outputs were written.
        const float inv = 1.0f / factor;
        // Gives the same count filter would, advancing time by 1 / factor per output.
        const int32_t count = outputCount (factor, nx);
        for (int32_t k = 0; k < count; ++k)
            time += static_cast<double> (inv);
    }

    // Example at quality 1 (reach 4), first call of 10 frames at ratio 1: the input sits at
    // indices 4..13 and nx = 6. Outputs at t = 4..9 leave t = 10, then position 10, pending 14 - 6
    // - 8 = 0 and time 4 with no correction. Shift 6 moves indices 2..13 down to -4..7, and
    // readEnd becomes 8 with position 4, so the next input follows old index 13.
    position += nx;
    pending = end - nx - 2 * reach;
    time -= nx;

    // The whole frames of time - reach, truncated toward zero, move into position, leaving only
    // the fraction in time.
    const auto correction = static_cast<int32_t> (time - reach);
    if (correction != 0)
    {
        position += correction;
        time -= correction;
    }

    // Keep reach frames of history and the lookahead around the new position.
    const int32_t shift = position - reach;
    if (shift != 0)
    {
        const int32_t from = position - 2 * reach;
        const int32_t count = end - from;
        if (count > 0)
            std::memmove (head + static_cast<ptrdiff_t> (from - shift) * channels,
                          head + static_cast<ptrdiff_t> (from) * channels,
                          static_cast<size_t> (count) * channels * sizeof (SampleT));
    }

    readEnd = 3 * reach - position + nx;
    position = reach;
    return lastOutputCount;
}

template class CResampleCore<float, float>;
template class CResampleCore<int16_t, int16_t>;
