/*
 * Implements the operations on interleaved storage. Element k sits at 2k from re_, or from im_ one
 * float later, so one index reaches both parts. A Section points into another vector's block and
 * leaves storage_ null, so only owners free memory.
 */
#include "engines/base/ComplexVector.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
int32_t minSize(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
} // namespace

ComplexVector::~ComplexVector()
{
    release();
}

void ComplexVector::release()
{
    if (storage_ != nullptr)
        vtlFree(storage_);
    size_ = 0;
    // Clearing every pointer leaves the vector empty and ready for view or resize.
    re_ = im_ = storage_ = nullptr;
}

void ComplexVector::view(int32_t n, float* first)
{
    release();
    if (n <= 0 || first == nullptr)
        return;
    size_ = n;
    re_ = first;
    im_ = first + 1;
}

void ComplexVector::resize(int32_t n)
{
    release();
    // The bound keeps 2 * n floats within int32_t; the vector is already released when this
    // throws.
    if (n < 0 || n > INT32_MAX / 8)
        throw std::bad_alloc();
    if (n == 0)
        return;
    float* p = VectorKernels.allocFloats(2 * n);
    VectorKernels.zeroFloats(p, 2 * n);
    storage_ = re_ = p;
    im_ = p + 1;
    size_ = n;
}

ComplexVector::Section ComplexVector::section(int32_t offset, int32_t length) const
{
    if (offset < 0 || offset >= size_ || length <= 0)
        return Section();
    // The length is clipped to the elements left: offset 6 and length 10 on 8 elements give a
    // 2-element view starting at float 12.
    if (length > size_ - offset)
        length = size_ - offset;
    return Section(length, re_ + 2 * offset);
}

void ComplexVector::zero()
{
    if (storage_ != nullptr)
        VectorKernels.zeroFloats(storage_, 2 * size_);
}

void ComplexVector::copyFrom(const ComplexVector& other)
{
    const int32_t n = minSize(size_, other.size_);
    // memmove allows overlapping sections of one block; identical starts need no copy.
    if (n > 0 && other.re_ != re_)
        std::memmove(re_, other.re_, sizeof(float) * 2 * static_cast<size_t>(n));
}

void ComplexVector::add(const ComplexVector& other)
{
    const int32_t n = minSize(size_, other.size_);
    for (int32_t i = 0; i < 2 * n; ++i)
        re_[i] += other.re_[i];
}

void ComplexVector::sub(const ComplexVector& other)
{
    const int32_t n = minSize(size_, other.size_);
    for (int32_t i = 0; i < 2 * n; ++i)
        re_[i] -= other.re_[i];
}

void ComplexVector::mul(const ComplexVector& other)
{
    const int32_t n = minSize(size_, other.size_);
    float* d = re_;
    const float* s = other.re_;
    for (int32_t k = 0; k < n; ++k)
    {
        // Both old parts are read into locals before either is written, since each result needs
        // both. (1 + 2i)·(3 + 4i) gives (−5, 10).
        const float a = d[2 * k], b = d[2 * k + 1], c = s[2 * k], e = s[2 * k + 1];
        d[2 * k] = a * c - b * e;
        d[2 * k + 1] = a * e + b * c;
    }
}

void ComplexVector::mulReal(const Vector<float>& w)
{
    const int32_t n = minSize(size_, w.size());
    for (int32_t k = 0; k < n; ++k)
    {
        re_[2 * k] *= w[k];
        im_[2 * k] *= w[k];
    }
}

void ComplexVector::mulScalar(float x)
{
    if (size_ > 0)
        VectorKernels.mulScalar(re_, x, 2 * size_);
}

void ComplexVector::rotate(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int32_t k = 0; k < size_; ++k)
    {
        // (1, 0) rotated by π/2 becomes (0, 1) up to rounding.
        const float r = re_[2 * k], i = im_[2 * k];
        re_[2 * k] = r * c - i * s;
        im_[2 * k] = r * s + i * c;
    }
}

void ComplexVector::setPhase(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int32_t k = 0; k < size_; ++k)
    {
        const float r = re_[2 * k], i = im_[2 * k];
        // Magnitude is kept and the old phase discarded: (3, 4) at angle 0 becomes (5, 0).
        const float m = std::sqrt(r * r + i * i);
        re_[2 * k] = m * c;
        im_[2 * k] = m * s;
    }
}

void ComplexVector::magnitudeTo(Vector<float>& out) const
{
    const int32_t n = minSize(size_, out.size());
    for (int32_t k = 0; k < n; ++k)
        out[k] = std::sqrt(re_[2 * k] * re_[2 * k] + im_[2 * k] * im_[2 * k]);
}

void ComplexVector::phaseTo(Vector<float>& out) const
{
    const int32_t n = minSize(size_, out.size());
    for (int32_t k = 0; k < n; ++k)
        out[k] = std::atan2(im_[2 * k], re_[2 * k]);
}

void ComplexVector::realTo(Vector<float>& out) const
{
    const int32_t n = minSize(size_, out.size());
    for (int32_t k = 0; k < n; ++k)
        out[k] = re_[2 * k];
}

void ComplexVector::imagTo(Vector<float>& out) const
{
    const int32_t n = minSize(size_, out.size());
    for (int32_t k = 0; k < n; ++k)
        out[k] = im_[2 * k];
}

void ComplexVector::setReal(const Vector<float>& in)
{
    const int32_t n = minSize(size_, in.size());
    for (int32_t k = 0; k < n; ++k)
        re_[2 * k] = in[k];
}

VtlComplex ComplexVector::weightedSum(const Vector<float>& w) const
{
    const int32_t n = minSize(size_, w.size());
    float sr = 0.0f, si = 0.0f;
    for (int32_t k = 0; k < n; ++k)
    {
        sr += w[k] * re_[2 * k];
        si += w[k] * im_[2 * k];
    }
    return { sr, si };
}

void ComplexVector::fromPacked(const float* src)
{
    if (size_ < 2 || src == nullptr)
        return;
    // With size 5 the packed spectrum has N = 8 floats. src[1] is read first because the copy
    // lands on re_[1], the imaginary slot of element 0. Nyquist then goes to the last element, and
    // both zero imaginary parts are written after the copy.
    const int32_t N = 2 * size_ - 2;
    const float nyquist = src[1];
    if (src != re_)
        std::memmove(re_, src, sizeof(float) * static_cast<size_t>(N));
    re_[2 * (size_ - 1)] = nyquist;
    im_[2 * (size_ - 1)] = 0.0f;
    im_[0] = 0.0f;
}

void ComplexVector::toPacked(float* dst) const
{
    if (size_ < 2 || dst == nullptr)
        return;
    const int32_t N = 2 * size_ - 2;
    // The Nyquist value in the last element moves into dst[1], the slot of DC's imaginary part.
    const float nyquist = re_[2 * (size_ - 1)];
    if (dst != re_)
        std::memmove(dst, re_, sizeof(float) * static_cast<size_t>(N));
    dst[1] = nyquist;
}
