#pragma once
// ComplexVector: an array of interleaved complex values (usually one
// spectrum of N/2 + 1 bins) and ComplexVector::Section, a non-owning view.
//
// Element k is (re[2k], im[2k]); im is always re + 1. Owned storage is one
// block of 2·size floats from VectorKernels.allocFloats. Every operation
// with a second vector works on the first min(this size, other size)
// elements. Index access is unchecked.
//
// Packed-spectrum conversion: fromPacked/toPacked convert between a real
// FFT's packed spectrum of N = 2·(size − 1) floats (DC, Nyquist, then bins
// 1 .. N/2 − 1) and this vector, where element 0 = (DC, 0) and the last
// element = (Nyquist, 0).
//
// Threads: no locking; an instance belongs to one engine and is used by the
// thread that runs it. resize() allocates (initialisation only); the other
// operations allocate nothing and are real-time safe.

#include "engines/base/Vector.h"
#include "engines/base/VectorKernels.h"

#include <cstdint>

class ComplexVector
{
public:
    class Section;

    // A reference to one element.
    struct ElementRef
    {
        float& re;
        float& im;
    };

    ComplexVector() = default;
    explicit ComplexVector(int32_t n) { resize(n); }
    virtual ~ComplexVector();

    ComplexVector(const ComplexVector&) = delete;
    ComplexVector& operator=(const ComplexVector&) = delete;

    // Releases owned storage and empties the vector; for n > 0 allocates 2n
    // zeroed floats. A negative n throws std::bad_alloc (after emptying).
    void resize(int32_t n);

    // A view of length elements from element offset (clipped to this vector).
    Section section(int32_t offset, int32_t length) const;

    int32_t size() const { return size_; }
    float* re() { return re_; }
    float* im() { return im_; }
    const float* re() const { return re_; }
    const float* im() const { return im_; }
    float* storage() { return storage_; }
    VtlComplex* elements() { return reinterpret_cast<VtlComplex*>(re_); }
    const VtlComplex* elements() const { return reinterpret_cast<const VtlComplex*>(re_); }

    ElementRef at(int32_t k) { return { re_[2 * k], im_[2 * k] }; }
    VtlComplex at(int32_t k) const { return { re_[2 * k], im_[2 * k] }; }

    // Sets all owned floats to 0 (views are left alone).
    void zero();
    void copyFrom(const ComplexVector& other);
    void add(const ComplexVector& other);
    void sub(const ComplexVector& other);
    // Full complex product for every element (no packed special case).
    void mul(const ComplexVector& other);
    // Both parts of element k multiplied by w[k].
    void mulReal(const Vector<float>& w);
    void mulScalar(float x);
    // Every element multiplied by cos(angle) + i·sin(angle).
    void rotate(float angle);
    // Every element replaced by its magnitude at the given angle.
    void setPhase(float angle);
    void magnitudeTo(Vector<float>& out) const;
    void phaseTo(Vector<float>& out) const;
    void realTo(Vector<float>& out) const;
    void imagTo(Vector<float>& out) const;
    void setReal(const Vector<float>& in);
    // (Σ w[k]·re_k, Σ w[k]·im_k), accumulated in float.
    VtlComplex weightedSum(const Vector<float>& w) const;

    // Packed spectrum of N = 2·(size − 1) floats to and from this vector.
    // Vectors of fewer than 2 elements hold no packed spectrum: nothing
    // happens.
    void fromPacked(const float* src);
    void toPacked(float* dst) const;

protected:
    void release();
    void view(int32_t n, float* first);

    int32_t size_ = 0;
    float* re_ = nullptr;
    float* im_ = nullptr;
    float* storage_ = nullptr;
};

// A non-owning window of another complex vector; destroying it releases
// nothing. It must not outlive the vector it looks into.
class ComplexVector::Section : public ComplexVector
{
public:
    Section() = default;
    Section(int32_t n, float* first) { view(n, first); }
    Section(const Section& other) : ComplexVector() { view(other.size_, other.re_); }
    Section& operator=(const Section& other)
    {
        view(other.size_, other.re_);
        return *this;
    }
    ~Section() override = default;
};
