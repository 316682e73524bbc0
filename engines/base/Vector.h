#pragma once
// Vector<T>: a counted array of float or int whose memory comes from the
// engines' allocation hooks (float arrays from VectorKernels.allocFloats, so
// they carry the active level's alignment), and Vector<T>::Section, a
// non-owning view of part of another array.
//
// Invariant: size is 0 exactly when data is null; an empty vector owns
// nothing. Index access is unchecked. A vector never grows by itself.
//
// Threads: no locking; an instance belongs to one engine and is used by the
// thread that runs it. allocate() allocates and belongs to initialisation,
// never to the audio thread; element access, views and copyFrom do not
// allocate.

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class Vector
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int>, "Vector holds float or int");

public:
    class Section;

    Vector() = default;
    explicit Vector(int32_t n) { allocate(n); }
    ~Vector() { release(); }

    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;

    Vector(Vector&& other) noexcept { take(other); }
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other)
        {
            release();
            take(other);
        }
        return *this;
    }

    // Releases owned data, then holds n zeroed elements (n <= 0: stays
    // empty). Throws std::bad_alloc on failure, leaving the vector empty.
    void allocate(int32_t n)
    {
        release();
        if (n <= 0)
            return;
        T* p = nullptr;
        if constexpr (std::is_same_v<T, float>)
            p = VectorKernels.allocFloats(n);
        else
        {
            if (n > INT32_MAX / 4)
                throw std::bad_alloc();
            p = static_cast<T*>(vtlMalloc(4 * n, 8));
        }
        std::memset(p, 0, sizeof(T) * static_cast<size_t>(n));
        data_ = p;
        size_ = n;
        owns_ = true;
    }

    // Views n elements of a foreign array without owning them (releases
    // owned data first). A null pointer or n <= 0 leaves the vector empty.
    void wrap(int32_t n, T* foreign)
    {
        release();
        if (n <= 0 || foreign == nullptr)
            return;
        size_ = n;
        data_ = foreign;
    }

    // A view of length elements starting at offset (clipped to this vector).
    Section section(int32_t offset, int32_t length) const;

    // Copies size() elements from other; copies fewer when other is shorter.
    void copyFrom(const Vector& other)
    {
        const int32_t n = other.size_ < size_ ? other.size_ : size_;
        if (n > 0 && other.data_ != data_)
            std::memmove(data_, other.data_, sizeof(T) * static_cast<size_t>(n));
    }

    // Releases owned data and empties the vector.
    void release()
    {
        if (owns_ && data_ != nullptr)
            vtlFree(data_);
        size_ = 0;
        data_ = nullptr;
        owns_ = false;
    }

    int32_t size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    bool owns() const { return owns_; }
    bool empty() const { return size_ == 0; }

    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }

    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

protected:
    void take(Vector& other) noexcept
    {
        size_ = other.size_;
        data_ = other.data_;
        owns_ = other.owns_;
        other.size_ = 0;
        other.data_ = nullptr;
        other.owns_ = false;
    }

    int32_t size_ = 0;
    T* data_ = nullptr;
    bool owns_ = false;
};

// A non-owning window into another array; destroying it releases nothing.
// It must not outlive the array it looks into.
template <typename T>
class Vector<T>::Section : public Vector<T>
{
public:
    Section() = default;
    Section(int32_t n, T* foreign) { this->wrap(n, foreign); }
    Section(const Section& other) : Vector<T>() { this->wrap(other.size_, other.data_); }
    Section& operator=(const Section& other)
    {
        this->wrap(other.size_, other.data_);
        return *this;
    }
    virtual ~Section() { this->release(); }
};

template <typename T>
typename Vector<T>::Section Vector<T>::section(int32_t offset, int32_t length) const
{
    if (offset < 0 || offset >= size_ || length <= 0)
        return Section();
    if (length > size_ - offset)
        length = size_ - offset;
    return Section(length, data_ + offset);
}
