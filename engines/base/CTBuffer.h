#pragma once
// CTBuffer<T>: one array of frameCount elements per channel (audio channels,
// per-pitch-class values and flags, pitch regions), all memory from the
// engines' allocation hooks. Float channels come from
// VectorKernels.allocFloats and are zeroed, like channels of any other type
// except bool, which the owner fills itself.
//
// auxChannels is a second pointer array of channelCount entries, allocated
// and released together with channels; allocate() leaves its entries null.
//
// Threads: no locking; an instance belongs to one engine or processor and is
// used by the thread that runs it. allocate()/deallocate() allocate and
// release (preparation only); reading and writing the channels is real-time
// safe.

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class CTBuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "channel elements are plain records");

public:
    CTBuffer() { vtlInitCpuDispatch(-1); }
    virtual ~CTBuffer() { deallocate(); }

    CTBuffer(const CTBuffer&) = delete;
    CTBuffer& operator=(const CTBuffer&) = delete;

    // Releases any previous arrays, then allocates channelCount channels of
    // frameCount elements. A channel count below 1 or a negative frame count
    // leaves the buffer empty. On an allocation failure everything obtained
    // so far is released, the buffer is empty and std::bad_alloc propagates.
    void allocate(int32_t newChannelCount, int32_t newFrameCount)
    {
        deallocate();
        if (newChannelCount <= 0 || newFrameCount < 0)
            return;
        if (static_cast<int64_t>(newFrameCount) * static_cast<int64_t>(sizeof(T)) > INT32_MAX
            || static_cast<int64_t>(newChannelCount) * static_cast<int64_t>(sizeof(T*)) > INT32_MAX)
            throw std::bad_alloc();

        const int32_t pointerBytes = newChannelCount * static_cast<int32_t>(sizeof(T*));
        try
        {
            channels = static_cast<T**>(vtlMalloc(pointerBytes, 8));
            std::memset(channels, 0, static_cast<size_t>(pointerBytes));
            channelCount = newChannelCount;
            frameCount = newFrameCount;
            auxChannels = static_cast<T**>(vtlMalloc(pointerBytes, 8));
            std::memset(auxChannels, 0, static_cast<size_t>(pointerBytes));
            for (int32_t c = 0; c < newChannelCount; ++c)
            {
                if constexpr (std::is_same_v<T, float>)
                    channels[c] = VectorKernels.allocFloats(newFrameCount);
                else
                    channels[c] = static_cast<T*>(
                        vtlMalloc(newFrameCount * static_cast<int32_t>(sizeof(T)), 8));
                if constexpr (!std::is_same_v<T, bool>)
                    std::memset(static_cast<void*>(channels[c]), 0,
                                sizeof(T) * static_cast<size_t>(newFrameCount));
            }
        }
        catch (...)
        {
            deallocate();
            throw;
        }
    }

    // Releases every array; safe on an empty buffer.
    void deallocate()
    {
        if (channels != nullptr)
        {
            for (int32_t c = 0; c < channelCount; ++c)
            {
                vtlDelete(channels[c]);
                channels[c] = nullptr;
            }
        }
        vtlDelete(channels);
        vtlDelete(auxChannels);
        channels = nullptr;
        auxChannels = nullptr;
        channelCount = 0;
        frameCount = 0;
    }

    T* operator[](int32_t channel) { return channels[channel]; }
    const T* operator[](int32_t channel) const { return channels[channel]; }

    T** channels = nullptr;
    T** auxChannels = nullptr;
    int32_t channelCount = 0;
    int32_t frameCount = 0;
};
