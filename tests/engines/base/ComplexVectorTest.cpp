/*
 * Tests a vector of complex values stored as interleaved real and imaginary floats, with im() one
 * float past re(). It covers packed-spectrum conversion, element-wise arithmetic that stops at the
 * shorter operand, and sections that view part of another vector's storage without owning it.
 */
#include "engines/base/ComplexVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace
{
// Writes the values as consecutive floats, so they alternate between the real and imaginary parts
// of successive elements.
void fill(ComplexVector& v, std::initializer_list<float> values)
{
    int i = 0;
    for (float x : values)
        v.re()[i++] = x;
}

std::vector<float> floats(const ComplexVector& v)
{
    return std::vector<float>(v.re(), v.re() + 2 * v.size());
}
} // namespace

TEST(ComplexVector, ResizeAllocatesZeroedStorageAndRefusesNegativeSizes)
{
    ComplexVector v(3);
    EXPECT_EQ(v.size(), 3);
    EXPECT_EQ(v.im(), v.re() + 1);
    EXPECT_EQ(floats(v), std::vector<float>(6, 0.0f));
    v.resize(0);
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.re(), nullptr);
    v.resize(2);
    // A negative size throws bad_alloc and still leaves the vector empty, although it held two
    // elements before.
    EXPECT_THROW(v.resize(-1), std::bad_alloc);
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.storage(), nullptr);
}

TEST(ComplexVector, PackedSpectrumRoundTrip)
{
    ComplexVector v(5); // N = 8
    const std::vector<float> packed { 1, 9, 2, 3, 4, 5, 6, 7 };
    v.fromPacked(packed.data());
    // With 5 elements the packed length is 8. Packed[0] becomes element 0's real part and
    // packed[1] becomes the last element's real part, and both of their imaginary parts are zero.
    EXPECT_EQ(floats(v), (std::vector<float> { 1, 0, 2, 3, 4, 5, 6, 7, 9, 0 }));
    std::vector<float> back(8, -1.0f);
    v.toPacked(back.data());
    EXPECT_EQ(back, packed);

    // Too small to hold a packed spectrum: nothing is read or written.
    ComplexVector one(1);
    one.fromPacked(packed.data());
    EXPECT_EQ(floats(one), (std::vector<float> { 0, 0 }));
}

TEST(ComplexVector, BinaryOperationsStopAtTheShorterVector)
{
    ComplexVector a(4), b(6);
    fill(a, { 1, 1, 1, 1, 1, 1, 1, 1 });
    fill(b, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    // Only b's first 4 elements (8 floats) change; elements 4 and 5 keep 9..12.
    b.add(a);
    EXPECT_EQ(floats(b), (std::vector<float> { 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 }));
    b.sub(a);
    EXPECT_EQ(floats(b), (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));

    a.copyFrom(b);
    EXPECT_EQ(floats(a), (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    ComplexVector big(6);
    big.copyFrom(a); // only 4 elements exist in the source
    // copyFrom wrote the source's 4 elements and left the rest zero.
    EXPECT_EQ(floats(big)[7], 8.0f);
    EXPECT_EQ(floats(big)[8], 0.0f);
}

TEST(ComplexVector, ArithmeticAndConversions)
{
    ComplexVector a(2), b(2);
    fill(a, { 1, 2, 3, -4 });
    fill(b, { 0, 1, 2, 2 });
    a.mul(b); // (1+2i)·i = -2+i ; (3-4i)(2+2i) = 14-2i
    EXPECT_EQ(floats(a), (std::vector<float> { -2, 1, 14, -2 }));

    Vector<float> w(2);
    w[0] = 2.0f;
    w[1] = 0.5f;
    a.mulReal(w);
    // Each element is scaled by its weight: (-2,1)·2 = (-4,2) and (14,-2)·0.5 = (7,-1). The
    // weighted sum is then 2·(-4,2) + 0.5·(7,-1) = (-4.5, 3.5).
    EXPECT_EQ(floats(a), (std::vector<float> { -4, 2, 7, -1 }));
    const VtlComplex s = a.weightedSum(w);
    EXPECT_FLOAT_EQ(s.re, -4.5f);
    EXPECT_FLOAT_EQ(s.im, 3.5f);
    a.mulScalar(2.0f);
    EXPECT_EQ(floats(a), (std::vector<float> { -8, 4, 14, -2 }));

    Vector<float> out(2);
    a.realTo(out);
    EXPECT_EQ(out[1], 14.0f);
    a.imagTo(out);
    EXPECT_EQ(out[1], -2.0f);
    a.setReal(w);
    // setReal replaces the real parts with the weights and keeps the imaginary parts.
    EXPECT_EQ(floats(a), (std::vector<float> { 2, 4, 0.5f, -2 }));

    fill(a, { 3, 4, 0, -1 });
    a.magnitudeTo(out);
    EXPECT_FLOAT_EQ(out[0], 5.0f); // no packed special case
    a.phaseTo(out);
    EXPECT_FLOAT_EQ(out[0], std::atan2(4.0f, 3.0f));
    EXPECT_FLOAT_EQ(out[1], -1.5707964f);

    // (3,4) rotated by π/2 becomes (-4,3), and setPhase(0) then keeps the magnitude 5 on the real
    // axis.
    a.rotate(1.5707964f); // multiply by i
    EXPECT_NEAR(a.at(0).re, -4.0f, 1e-6f);
    EXPECT_NEAR(a.at(0).im, 3.0f, 1e-6f);
    a.setPhase(0.0f);
    EXPECT_NEAR(a.at(0).re, 5.0f, 1e-6f);
    EXPECT_NEAR(a.at(0).im, 0.0f, 1e-6f);
    a.at(1).im = 9.0f;
    // at returns a reference, and an element's imaginary part sits at im()[2·k], so element 1 is
    // at im()[2].
    EXPECT_EQ(a.im()[2], 9.0f);
}

TEST(ComplexVector, SectionsViewAndZeroOnlyTouchesOwnedStorage)
{
    ComplexVector v(4);
    fill(v, { 1, 2, 3, 4, 5, 6, 7, 8 });
    {
        // Elements 1 and 2 are floats 2..5 of v, so scaling by 10 gives 30..60 in v itself.
        ComplexVector::Section s = v.section(1, 2);
        EXPECT_EQ(s.size(), 2);
        EXPECT_EQ(s.storage(), nullptr);
        EXPECT_EQ(s.at(0).re, 3.0f);
        s.zero(); // a view owns nothing
        s.mulScalar(10.0f);
    }
    EXPECT_EQ(floats(v), (std::vector<float> { 1, 2, 30, 40, 50, 60, 7, 8 }));
    v.zero();
    EXPECT_EQ(floats(v), std::vector<float>(8, 0.0f));
}
