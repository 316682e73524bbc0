/*
 * Runs every kernel table level the processor supports against the portable table
 * kVtlGenericKernels, using identical seeded inputs. It compares element-wise kernels, reductions,
 * complex and trigonometric kernels, and special floating-point values within per-kernel
 * tolerances. It also checks the edge cases that all levels share, where maxIndex is the one place
 * levels may differ, on ties. A last group of tests pins the portable table's own definitions.
 */
#include "engines/base/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265358979f;
// Covers very short lengths, lengths one below, at and above 8, 16 and 32, and a few larger sizes.
const int kLengths[] = { 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257 };

std::vector<float> randomFloats(int n, float lo, float hi, unsigned start)
{
    // A fixed seed gives the same values on each call, so both tables always see identical inputs.
    std::mt19937 rng(start);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Reads 2n floats as n complex values, with the real part of each pair first.
VtlComplex* asComplex(std::vector<float>& v) { return reinterpret_cast<VtlComplex*>(v.data()); }

// The allowed error is absTol + relTol·|expected|; for example relTol 3e-7 at an expected 100
// allows 3e-5. NaN must match NaN, and an infinity must match exactly.
void expectNear(const std::vector<float>& expected, const std::vector<float>& actual, float relTol,
                float absTol, const std::string& what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const float e = expected[i], a = actual[i];
        if (std::isnan(e) || std::isinf(e))
        {
            EXPECT_TRUE(std::isnan(e) ? std::isnan(a) : a == e) << what << " [" << i << "] " << e << " vs " << a;
            continue;
        }
        EXPECT_NEAR(a, e, absTol + relTol * std::fabs(e)) << what << " [" << i << "]";
    }
}

// If the fill fails, the table stays value-initialised.
VectorKernelTable tableFor(int level)
{
    VectorKernelTable t {};
    vtlFillKernelsForLevel(level, t);
    return t;
}

// Runs one in-place kernel on copies of the same input at the generic level
// and at level, and compares the arrays.
struct InPlaceCase
{
    const char* name;
    std::function<void(const VectorKernelTable&, std::vector<float>&, int)> run;
    // lo and hi bound the random input; zero tolerances demand identical results.
    float lo, hi, relTol, absTol;
};

class KernelLevelTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Levels above what this processor supports are skipped rather than run.
        if (GetParam() > vtlBestLevelFor(vtlReadCpuFeatures()))
            GTEST_SKIP() << "processor lacks level " << GetParam();
        level = tableFor(GetParam());
    }

    void compareInPlace(const InPlaceCase& c)
    {
        const VectorKernelTable& generic = kVtlGenericKernels;
        for (int n : kLengths)
        {
            // n values plus 3 guard floats, seeded by n, so every length gets its own data.
            auto input = randomFloats(n + 3, c.lo, c.hi, static_cast<unsigned>(n));
            auto expected = input, actual = input;
            c.run(generic, expected, n);
            c.run(level, actual, n);
            expectNear(expected, actual, c.relTol, c.absTol, std::string(c.name) + " n=" + std::to_string(n));
            // Nothing beyond n is touched.
            for (int i = n; i < n + 3; ++i)
                EXPECT_EQ(actual[static_cast<size_t>(i)], input[static_cast<size_t>(i)]) << c.name;
        }
    }

    VectorKernelTable level {};
};

// Makes the second operand with a seed tied to n, so the separate calls made for the generic and
// the tested table get the same values.
const auto other = [](int n) { return randomFloats(n + 3, -4.0f, 4.0f, 99u + static_cast<unsigned>(n)); };
} // namespace

TEST_P(KernelLevelTest, ElementwiseKernelsMatchGeneric)
{
    // Most element-wise kernels must match the generic result exactly. Inputs are kept inside each
    // kernel's domain: sqrt gets values from 0 to 100 and division gets divisors from 0.5 to 3.
    // exp and lnFloor get both a wide range and a narrow one.
    const InPlaceCase cases[] = {
        { "zeroFloats", [](auto& t, auto& v, int n) { t.zeroFloats(v.data(), n); }, -1, 1, 0, 0 },
        { "maxEvery", [](auto& t, auto& v, int n) { t.maxEvery(v.data(), other(n).data(), n); }, -4, 4, 0, 0 },
        { "add", [](auto& t, auto& v, int n) { t.add(v.data(), other(n).data(), n); }, -4, 4, 0, 0 },
        { "addScalar", [](auto& t, auto& v, int n) { t.addScalar(v.data(), 0.37f, n); }, -4, 4, 0, 0 },
        { "sub", [](auto& t, auto& v, int n) { t.sub(v.data(), other(n).data(), n); }, -4, 4, 0, 0 },
        { "mul", [](auto& t, auto& v, int n) { t.mul(v.data(), other(n).data(), n); }, -4, 4, 0, 0 },
        { "mulScalar", [](auto& t, auto& v, int n) { t.mulScalar(v.data(), -1.7f, n); }, -4, 4, 0, 0 },
        { "div", [](auto& t, auto& v, int n) { auto d = randomFloats(n, 0.5f, 3.0f, 7u); t.div(v.data(), d.data(), n); }, -4, 4, 0, 0 },
        { "addProduct", [](auto& t, auto& v, int n) { auto a = other(n), b = randomFloats(n, -2, 2, 5u); t.addProduct(v.data(), a.data(), b.data(), n); }, -4, 4, 1e-6f, 1e-6f },
        { "abs", [](auto& t, auto& v, int n) { t.abs(v.data(), n); }, -4, 4, 0, 0 },
        { "sqrt", [](auto& t, auto& v, int n) { t.sqrt(v.data(), n); }, 0, 100, 0, 0 },
        { "thresholdLT", [](auto& t, auto& v, int n) { t.thresholdLT(v.data(), 0.25f, -9.0f, n); }, -1, 1, 0, 0 },
        { "thresholdGT", [](auto& t, auto& v, int n) { t.thresholdGT(v.data(), 0.25f, 9.0f, n); }, -1, 1, 0, 0 },
        { "wrapPhase", [](auto& t, auto& v, int n) { t.wrapPhase(v.data(), v.data(), n); }, -40, 40, 0, 2e-6f },
        { "exp", [](auto& t, auto& v, int n) { t.exp(v.data(), n); }, -80, 80, 3e-7f, 0 },
        { "exp (small range)", [](auto& t, auto& v, int n) { t.exp(v.data(), n); }, -2, 2, 3e-7f, 0 },
        { "lnFloor", [](auto& t, auto& v, int n) { t.lnFloor(v.data(), 1e-3f, 1e-6f, n); }, -1, 1e4f, 0, 1e-6f },
        { "lnFloor (tiny values)", [](auto& t, auto& v, int n) { t.lnFloor(v.data(), 0.0f, 1.0f, n); }, 1e-30f, 1e-20f, 2e-7f, 0 },
    };
    for (const InPlaceCase& c : cases)
        compareInPlace(c);
}

TEST_P(KernelLevelTest, ReductionsMatchGeneric)
{
    const VectorKernelTable& g = kVtlGenericKernels;
    for (int n : kLengths)
    {
        const auto x = randomFloats(n, -3.0f, 5.0f, 11u + static_cast<unsigned>(n));
        const auto y = randomFloats(n, -3.0f, 5.0f, 12u + static_cast<unsigned>(n));
        const std::string at = " n=" + std::to_string(n);
        // Tolerance grows with length: n = 257 allows about 2.57e-3, and dot allows ten times
        // that.
        const float tol = 1e-5f * static_cast<float>(n) + 1e-6f;

        float ge = 0, le = 0;
        g.mean(x.data(), &ge, n);
        level.mean(x.data(), &le, n);
        EXPECT_NEAR(le, ge, tol) << "mean" << at;
        g.rms(x.data(), &ge, n);
        level.rms(x.data(), &le, n);
        EXPECT_NEAR(le, ge, tol) << "rms" << at;
        g.dot(x.data(), y.data(), &ge, n);
        level.dot(x.data(), y.data(), &le, n);
        EXPECT_NEAR(le, ge, tol * 10) << "dot" << at;
        // stdDev divides by n − 1, so it is compared only for n > 1.
        if (n > 1)
        {
            g.stdDev(x.data(), &ge, n);
            level.stdDev(x.data(), &le, n);
            EXPECT_NEAR(le, ge, tol) << "stdDev" << at;
        }

        // Distinct random values: no ties, so both tie rules agree.
        int gi = -1, li = -2;
        // The different starting indices -1 and -2 make the test fail if either table leaves its
        // index unwritten.
        g.maxIndex(x.data(), &ge, &gi, n);
        level.maxIndex(x.data(), &le, &li, n);
        EXPECT_EQ(le, ge) << "maxIndex" << at;
        EXPECT_EQ(li, gi) << "maxIndex" << at;
        g.minIndex(x.data(), &ge, &gi, n);
        level.minIndex(x.data(), &le, &li, n);
        EXPECT_EQ(le, ge) << "minIndex" << at;
        EXPECT_EQ(li, gi) << "minIndex" << at;
    }
}

TEST_P(KernelLevelTest, PackedAndTrigKernelsMatchGeneric)
{
    const VectorKernelTable& g = kVtlGenericKernels;
    for (int n : kLengths)
    {
        const std::string at = " n=" + std::to_string(n);
        auto a = randomFloats(2 * n, -2.0f, 2.0f, 21u + static_cast<unsigned>(n));
        auto b = randomFloats(2 * n, -2.0f, 2.0f, 22u + static_cast<unsigned>(n));
        auto d = randomFloats(2 * n, -2.0f, 2.0f, 23u + static_cast<unsigned>(n));

        // Both tables start from the same destination copy d, which the complex kernels update.
        auto ge = d, le = d;
        g.complexMul(asComplex(ge), asComplex(a), n);
        level.complexMul(asComplex(le), asComplex(a), n);
        expectNear(ge, le, 1e-6f, 1e-6f, "complexMul" + at);

        ge = d, le = d;
        g.complexAddProduct(asComplex(ge), asComplex(a), asComplex(b), n);
        level.complexAddProduct(asComplex(le), asComplex(a), asComplex(b), n);
        expectNear(ge, le, 1e-6f, 1e-6f, "complexAddProduct" + at);

        std::vector<float> gm(static_cast<size_t>(n)), lm(static_cast<size_t>(n));
        g.magnitude(gm.data(), asComplex(a), n);
        level.magnitude(lm.data(), asComplex(a), n);
        expectNear(gm, lm, 2e-7f, 0, "magnitude" + at);

        g.phase(gm.data(), asComplex(a), n);
        level.phase(lm.data(), asComplex(a), n);
        expectNear(gm, lm, 0, 1e-6f, "phase" + at);

        // In place (destination over the source) gives the same values.
        auto inPlace = a;
        // The destination overlaps the source, and the result must equal the out-of-place result
        // at the same level exactly.
        level.magnitude(inPlace.data(), asComplex(inPlace), n);
        level.magnitude(lm.data(), asComplex(a), n);
        expectNear(lm, std::vector<float>(inPlace.begin(), inPlace.begin() + n), 0, 0, "magnitude in place" + at);

        auto x = randomFloats(n, -100.0f, 100.0f, 24u + static_cast<unsigned>(n));
        // The sign of the large first value alternates with the parity of n.
        x[0] = n % 2 == 0 ? 123456.0f : -3.0e5f; // beyond the fast reduction range
        std::vector<float> gs(x.size()), gc(x.size()), ls(x.size()), lc(x.size());
        g.sinCos(gs.data(), gc.data(), x.data(), n);
        level.sinCos(ls.data(), lc.data(), x.data(), n);
        expectNear(gs, ls, 0, 1e-6f, "sin" + at);
        expectNear(gc, lc, 0, 1e-6f, "cos" + at);
    }
}

TEST_P(KernelLevelTest, TranscendentalsHandleSpecialValues)
{
    // exp(89) is above the largest float and overflows to infinity, while exp(-110) underflows to
    // zero; NaN and infinities must come out as the generic table gives them.
    std::vector<float> e { 0.0f, -0.0f, 89.0f, -110.0f, INFINITY, -INFINITY, NAN, 1.0f };
    auto ge = e;
    kVtlGenericKernels.exp(ge.data(), static_cast<int>(ge.size()));
    level.exp(e.data(), static_cast<int>(e.size()));
    expectNear(ge, e, 3e-7f, 0, "exp");

    // The ln inputs include zero, a negative value, infinity, NaN and a denormal 1e-40.
    std::vector<float> l { 0.0f, -1.0f, INFINITY, NAN, 1e-40f, 1.0f, 2.0f, 0.5f };
    auto gl = l;
    kVtlGenericKernels.lnFloor(gl.data(), -INFINITY, 0.0f, static_cast<int>(gl.size()));
    level.lnFloor(l.data(), -INFINITY, 0.0f, static_cast<int>(l.size()));
    expectNear(gl, l, 2e-7f, 0, "ln");
}

// Edge cases that hold at every level, the generic one included.
TEST_P(KernelLevelTest, DocumentedEdgeCases)
{
    // On equal maxima, the generic table reports the last index (2) and the other levels report
    // the first (1). minIndex reports the first tie at every level.
    const bool generic = GetParam() == 0;
    const float ties[] = { 1, 3, 3, 2 };
    float v = 0;
    int i = -1;
    level.maxIndex(ties, &v, &i, 4);
    EXPECT_EQ(v, 3.0f);
    EXPECT_EQ(i, generic ? 2 : 1);
    const float minTies[] = { 2, 1, 1 };
    level.minIndex(minTies, &v, &i, 3);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(i, 1);

    std::vector<float> packed { -3, 5, 0, -1, 0, 0, 3, 4 };
    std::vector<float> out(4);
    // magnitude treats element 0 as packed, so it gives |DC| = 3 from -3 and ignores the 5 stored
    // beside it. The other elements give |(0,-1)| = 1 and |(3,4)| = 5.
    level.magnitude(out.data(), asComplex(packed), 4);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 5.0f);
    level.phase(out.data(), asComplex(packed), 4);
    // The phase of a negative DC value is π.
    EXPECT_FLOAT_EQ(out[0], kPi);
    EXPECT_NEAR(out[1], -kPi / 2, 1e-6f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_NEAR(out[3], std::atan2(4.0f, 3.0f), 1e-6f);
    EXPECT_EQ(packed, (std::vector<float> { -3, 5, 0, -1, 0, 0, 3, 4 })) << "source restored";

    struct Wrap
    {
        float in, out;
    };
    // Phases wrap into (-π, π]: -π maps to π, π stays, and 7π/2 becomes -π/2.
    for (const Wrap w : { Wrap { 3 * kPi / 2, -kPi / 2 }, Wrap { -kPi, kPi }, Wrap { kPi, kPi },
                          Wrap { 0, 0 }, Wrap { 7 * kPi / 2, -kPi / 2 }, Wrap { -5 * kPi / 2, -kPi / 2 } })
    {
        float r = 0;
        level.wrapPhase(&r, &w.in, 1);
        EXPECT_NEAR(r, w.out, 2e-6f) << w.in;
    }

    std::vector<float> c2 { 1, 2 };
    // With 2 floats only the packed DC and Nyquist pair is present, so nothing is negated. With 8,
    // the imaginary parts of elements 1 to 3 flip sign.
    level.conjugate(c2.data(), 2);
    EXPECT_EQ(c2, (std::vector<float> { 1, 2 }));
    std::vector<float> c8 { 1, 2, 3, 4, 5, 6, 7, 8 };
    level.conjugate(c8.data(), 8);
    EXPECT_EQ(c8, (std::vector<float> { 1, 2, 3, -4, 5, -6, 7, -8 }));

    float untouched[] = { 5, 6 };
    // A count of zero writes nothing, and a count of one writes only the first float.
    level.zeroFloats(untouched, 0);
    EXPECT_EQ(untouched[0], 5.0f);
    level.zeroFloats(untouched, 1);
    EXPECT_EQ(untouched[0], 0.0f);
    EXPECT_EQ(untouched[1], 6.0f);

    // Index helpers and the reserved slot.
    EXPECT_EQ(level.realIndex(5), 10);
    // Element k's real part is at float 2k and its imaginary part at 2k + 1.
    EXPECT_EQ(level.imagIndex(5), 11);
    level.reserved();

    // FFT slots: the level creates and destroys its own FFT objects.
    CvtlfFFT_If* fft = reinterpret_cast<CvtlfFFT_If*>(&v);
    // fft starts as a non-null pointer, so the test can see that a refused create writes null into
    // it.
    EXPECT_EQ(level.createFft(&fft, 8, 3, 0), kVtlInvalidArgument);
    EXPECT_EQ(fft, nullptr);
    EXPECT_EQ(level.createFft(&fft, 8, 1, 0), kVtlNoError);
    EXPECT_NE(fft, nullptr);
    EXPECT_EQ(level.destroyFft(&fft), kVtlNoError);
    EXPECT_EQ(fft, nullptr);
}

// Names each instance for its level; the default branch covers level 6.
INSTANTIATE_TEST_SUITE_P(Levels, KernelLevelTest, ::testing::Values(0, 3, 4, 5, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param)
                             {
                                 case 0: return std::string("Generic");
                                 case 3: return std::string("SSE2");
                                 case 4: return std::string("SSE3");
                                 case 5: return std::string("SSE42");
                                 default: return std::string("AVX");
                             }
                         });

TEST(GenericKernels, MaxIndexStartsFromMinusTenToThe37)
{
    const float low[] = { -1e38f, -2e38f };
    float v = 0;
    int i = -1;
    // Both inputs lie below the starting maximum of -1e37, so that value comes back with index 0.
    kVtlGenericKernels.maxIndex(low, &v, &i, 2);
    EXPECT_EQ(v, -1e37f);
    EXPECT_EQ(i, 0);
}

TEST(GenericKernels, StatisticsFollowTheirDefinitions)
{
    // The mean is 40/8 = 5. The squared deviations sum to 32, divided by 7. The squares sum to 4 +
    // 48 + 50 + 49 + 81 = 232.
    const float x[] = { 2, 4, 4, 4, 5, 5, 7, 9 };
    float out = 0;
    kVtlGenericKernels.mean(x, &out, 8);
    EXPECT_FLOAT_EQ(out, 5.0f);
    kVtlGenericKernels.stdDev(x, &out, 8);
    EXPECT_FLOAT_EQ(out, std::sqrt(32.0f / 7.0f)); // divisor n - 1
    kVtlGenericKernels.rms(x, &out, 8);
    EXPECT_FLOAT_EQ(out, std::sqrt(232.0f / 8.0f));
}

TEST(GenericKernels, PackSplitRoundTripAndComplexAdd)
{
    // N = 8: re holds 5 values (DC .. Nyquist), im the 3 inner imaginary parts.
    const float re[] = { 10, 1, 2, 3, 40 };
    // Packed order is DC, Nyquist, then one real-imaginary pair for each inner bin.
    const float im[] = { -1, -2, -3 };
    std::vector<float> packed(8);
    kVtlGenericKernels.packSplit(asComplex(packed), re, im, 8);
    EXPECT_EQ(packed, (std::vector<float> { 10, 40, 1, -1, 2, -2, 3, -3 }));
    float re2[5] = {}, im2[3] = {};
    kVtlGenericKernels.unpackSplit(re2, im2, asComplex(packed), 8);
    EXPECT_TRUE(std::equal(re, re + 5, re2));
    EXPECT_TRUE(std::equal(im, im + 3, im2));

    std::vector<float> sum { 1, 1, 1, 1 };
    // complexAdd adds raw pairs without packed handling: (1,1) + (10,40) = (11,41) and (1,1) +
    // (1,-1) = (2,0).
    kVtlGenericKernels.complexAdd(asComplex(sum), asComplex(packed), 2);
    EXPECT_EQ(sum, (std::vector<float> { 11, 41, 2, 0 }));
}
