#pragma once
// ChannelArray<T>: a fixed array of count objects (one per audio channel:
// spectra, sample vectors) whose storage comes from the engines' allocation
// hooks. The objects are constructed empty; the owner sizes each one.
//
// Threads: no locking. allocate() and release() allocate and free
// (initialisation only); element access is real-time safe.

#include "engines/base/VtlAlloc.h"

#include <cstdint>
#include <new>

template <typename T>
class ChannelArray
{
public:
    ChannelArray() = default;
    ~ChannelArray() { release(); }

    ChannelArray(const ChannelArray&) = delete;
    ChannelArray& operator=(const ChannelArray&) = delete;

    // Releases the previous objects, then holds n empty objects (n <= 0:
    // stays empty). Throws std::bad_alloc, leaving the array empty.
    void allocate(int32_t n)
    {
        release();
        if (n <= 0)
            return;
        if (n > INT32_MAX / static_cast<int32_t>(sizeof(T)))
            throw std::bad_alloc();
        items = static_cast<T*>(vtlMalloc(n * static_cast<int32_t>(sizeof(T)), 16));
        for (int32_t i = 0; i < n; ++i)
            new (items + i) T();
        count = n;
    }

    void release() noexcept
    {
        for (int32_t i = 0; i < count; ++i)
            items[i].~T();
        vtlDelete(items);
        items = nullptr;
        count = 0;
    }

    int32_t size() const { return count; }
    T* data() { return items; }
    const T* data() const { return items; }
    T& operator[](int32_t i) { return items[i]; }
    const T& operator[](int32_t i) const { return items[i]; }

private:
    T* items = nullptr;
    int32_t count = 0;
};
