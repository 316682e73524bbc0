/*
 * Checks the real FFT objects built through each processor level's kernel table against a
 * double-precision direct DFT. availableLevels gathers every level this machine can run, with its
 * filled table. FftHandle creates a transform from a table and destroys it with that same table
 * when it leaves scope. The tests cover forward accuracy, the unnormalised inverse, zero extension
 * and windowing, in-place use, the packed spectrum layout and sign, and window tables. They also
 * cover argument checks, refusal of cross-level destruction and cleanup when allocations are
 * forced to fail through replaced hooks.
 */
#include "engines/fft/CvtlfFFT_If.h"

#include "engines/base/CpuDispatch.h"
#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Pairs a processor level number with the kernel table filled for that level.
    struct Level
    {
        int32_t number;
        VectorKernelTable table;
    };

    // Every processor level this machine can run.
    std::vector<Level> availableLevels()
    {
        // A level is kept only if it does not exceed the best one the CPU features allow and its
        // table can be filled.
        const int32_t best = vtlBestLevelFor (vtlReadCpuFeatures());
        std::vector<Level> levels;
        for (int32_t l : { 0, 3, 4, 5, 6 })
        {
            Level level { l, {} };
            if (l <= best && vtlFillKernelsForLevel (l, level.table))
                levels.push_back (level);
        }
        return levels;
    }

    // Uniform values in [-1, 1) from a seeded generator, so a given seed always yields the same
    // signal.
    std::vector<float> randomSignal (int32_t n, unsigned start)
    {
        std::mt19937 rng (start);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = dist (rng);
        return x;
    }

    // Bin k of the DFT of x (length n), in double precision.
    void directBin (const std::vector<double>& x, int32_t k, double& re, double& im)
    {
        const auto n = (int64_t) x.size();
        re = im = 0.0;
        for (int64_t j = 0; j < n; ++j)
        {
            // Reducing j*k modulo n before scaling keeps the angle within one turn, so cos and sin
            // see small arguments even for large bins.
            const double angle = -2.0 * M_PI * (double) ((j * k) % n) / (double) n;
            re += x[(size_t) j] * std::cos (angle);
            im += x[(size_t) j] * std::sin (angle);
        }
    }

    // Reads bin k from the packed layout. Float 0 holds the real DC value and float 1 the real
    // value at n/2; both have no imaginary part. Any other bin sits at floats 2k and 2k+1, so for
    // n = 16, bin 3 is floats 6 and 7.
    void packedBin (const std::vector<float>& packed, int32_t k, double& re, double& im)
    {
        const auto n = (int32_t) packed.size();
        if (k == 0)
            re = packed[0], im = 0.0;
        else if (k == n / 2)
            re = packed[1], im = 0.0;
        else
            re = packed[(size_t) (2 * k)], im = packed[(size_t) (2 * k + 1)];
    }

    // Largest distance between the packed spectrum and the direct DFT of x,
    // over every bin for small sizes and a spread of bins for large ones.
    double maxBinError (const std::vector<float>& packed, const std::vector<double>& x)
    {
        const auto n = (int32_t) x.size();
        // Above 1024 points only every n/128-th bin and its neighbour are checked, since each
        // direct bin costs O(n). For n = 32768 the step is 256, giving 65 starting bins up to n/2.
        const int32_t step = n > 1024 ? n / 128 : 1;
        double worst = 0.0;
        for (int32_t k = 0; k <= n / 2; k += step)
        {
            // std::min keeps the neighbour of bin n/2 at n/2 rather than past the end of the
            // packed spectrum.
            for (int32_t kk : { k, std::min (n / 2, k + 1) })
            {
                double er, ei, gr, gi;
                directBin (x, kk, er, ei);
                packedBin (packed, kk, gr, gi);
                worst = std::max (worst, std::hypot (gr - er, gi - ei));
            }
        }
        return worst;
    }

    // Ties a transform to the table that created it, because destroyFft with another level's table
    // is expected to refuse. The destructor destroys only when creation left a non-null pointer.
    struct FftHandle
    {
        const VectorKernelTable& table;
        CvtlfFFT_If* fft = nullptr;

        FftHandle (const VectorKernelTable& t, int32_t frameSize, int32_t zeroPad, int32_t windowType)
            : table (t)
        {
            EXPECT_EQ (table.createFft (&fft, frameSize, zeroPad, windowType), kVtlNoError);
        }
        ~FftHandle()
        {
            if (fft != nullptr)
                EXPECT_EQ (table.destroyFft (&fft), kVtlNoError);
        }
    };
}

TEST (CvtlfFFT, ForwardMatchesDirectDftAndInverseReturnsNTimesTheFrameAtEveryLevel)
{
    for (const auto& level : availableLevels())
    {
        // Powers of two from 4 to 32768, with zero padding 1, so fftSize and frameSize both equal
        // n.
        for (int32_t n = 4; n <= 32768; n *= 2)
        {
            SCOPED_TRACE ("level " + std::to_string (level.number) + ", N " + std::to_string (n));
            FftHandle h (level.table, n, 1, CvtlfFFT_If::kRectangular);
            ASSERT_NE (h.fft, nullptr);
            EXPECT_EQ (h.fft->fftSize, n);
            EXPECT_EQ (h.fft->frameSize, n);

            const auto x = randomSignal (n, (unsigned) n);
            const auto original = x;
            std::vector<float> spectrum ((size_t) n);
            h.fft->forward (spectrum.data(), x.data());
            EXPECT_EQ (x, original) << "forward changed its source";

            const std::vector<double> xd (x.begin(), x.end());
            // The bound grows as sqrt(n)·log2(n); at n = 1024 it is 2e-6·32·10, about 6.4e-4.
            EXPECT_LT (maxBinError (spectrum, xd), 2e-6 * std::sqrt ((double) n) * std::log2 ((double) n));

            const auto spectrumCopy = spectrum;
            std::vector<float> back ((size_t) n);
            h.fft->inverse (back.data(), spectrum.data());
            EXPECT_EQ (spectrum, spectrumCopy) << "inverse changed the spectrum";

            double worst = 0.0;
            for (int32_t j = 0; j < n; ++j)
                worst = std::max (worst, std::fabs ((double) back[(size_t) j] - (double) n * x[(size_t) j]));
            EXPECT_LT (worst, 1e-6 * n * std::log2 ((double) n));
        }
    }
}

TEST (CvtlfFFT, ZeroExtendedWindowedFrameMatchesDirectDftAndWorksInPlace)
{
    for (const auto& level : availableLevels())
    {
        SCOPED_TRACE ("level " + std::to_string (level.number));
        // A 512-sample frame with zero padding 2 gives a 1024-point transform.
        FftHandle h (level.table, 512, 2, CvtlfFFT_If::kHann);
        ASSERT_NE (h.fft, nullptr);
        ASSERT_EQ (h.fft->fftSize, 1024);

        // The caller may reshape the window; forward applies its contents.
        for (int32_t i = 0; i < 512; ++i)
            h.fft->window[i] *= h.fft->window[i];

        // expected is the windowed frame followed by 512 zeros, which is the input of the
        // 1024-point DFT.
        const auto x = randomSignal (512, 7);
        std::vector<double> expected (1024, 0.0);
        for (int32_t i = 0; i < 512; ++i)
            expected[(size_t) i] = (double) x[(size_t) i] * h.fft->window[i];

        // Prefilling with 123 shows that forward writes every output float rather than relying on
        // zeroed memory.
        std::vector<float> spectrum (1024, 123.0f);
        h.fft->forward (spectrum.data(), x.data());
        EXPECT_LT (maxBinError (spectrum, expected), 1e-4);

        // The tail past frameSize holds 55. Matching the out-of-place spectrum shows forward
        // ignores those samples and zero-extends the frame itself.
        std::vector<float> inPlace (1024, 55.0f);
        std::copy (x.begin(), x.end(), inPlace.begin());
        h.fft->forward (inPlace.data(), inPlace.data());
        for (size_t i = 0; i < 1024; ++i)
            EXPECT_NEAR (inPlace[i], spectrum[i], 1e-4f);

        // The inverse returns the first frameSize samples of N times the
        // (windowed, zero-extended) frame.
        std::vector<float> back (512);
        // back holds only frameSize samples; checking every 37th keeps the loop short.
        h.fft->inverse (back.data(), spectrum.data());
        for (int32_t i = 0; i < 512; i += 37)
            EXPECT_NEAR (back[(size_t) i], 1024.0 * expected[(size_t) i], 2e-3);
    }
}

TEST (CvtlfFFT, SignConventionAndScaleOfSimpleFrames)
{
    const int32_t n = 16;
    struct Case
    {
        const char* name;
        double (*sample) (int32_t j, int32_t n);
        int32_t index;   // the one non-zero float of the packed spectrum
        float value;
    };
    // With n = 16, constant ones put n at DC (float 0). A one-cycle cosine puts n/2 = 8 in the
    // real part of bin 1 (float 2). A one-cycle sine puts -8 in its imaginary part (float 3),
    // which fixes the sign of the exponent. The alternating signal is bin n/2, stored at float 1.
    const Case cases[] = {
        { "ones", [] (int32_t, int32_t) { return 1.0; }, 0, (float) n },
        { "cosine", [] (int32_t j, int32_t m) { return std::cos (2.0 * M_PI * j / m); }, 2, n / 2.0f },
        { "sine", [] (int32_t j, int32_t m) { return std::sin (2.0 * M_PI * j / m); }, 3, -n / 2.0f },
        { "alternating", [] (int32_t j, int32_t) { return (j & 1) ? -1.0 : 1.0; }, 1, (float) n },
    };

    for (const auto& level : availableLevels())
    {
        FftHandle h (level.table, n, 1, CvtlfFFT_If::kRectangular);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at level " + std::to_string (level.number));
            std::vector<float> x ((size_t) n), spectrum ((size_t) n);
            for (int32_t j = 0; j < n; ++j)
                x[(size_t) j] = (float) c.sample (j, n);
            h.fft->forward (spectrum.data(), x.data());
            for (int32_t i = 0; i < n; ++i)
                EXPECT_NEAR (spectrum[(size_t) i], i == c.index ? c.value : 0.0f, 1e-5f) << "float " << i;
        }
    }
}

TEST (CvtlfFFT, WindowTables)
{
    const double pi = M_PI;
    struct Case
    {
        int32_t type;
        std::vector<float> n4;   // exact values for N = 4, where given
        double (*formula) (int32_t i, int32_t n);
    };
    // Rows with exact N = 4 values are checked against them; rows with a formula are checked on a
    // 64-point table. The sine window divides by n+1, Hamming and Blackman by n-1.
    const Case cases[] = {
        { CvtlfFFT_If::kRectangular, { 1, 1, 1, 1 }, nullptr },
        { CvtlfFFT_If::kSine, {}, [] (int32_t i, int32_t n) { return std::sin ((i + 1) * M_PI / (n + 1)); } },
        { CvtlfFFT_If::kHann, { 0.3454915f, 0.9045085f, 0.9045085f, 0.3454915f }, nullptr },
        { CvtlfFFT_If::kHamming, {}, [] (int32_t i, int32_t n) { return 0.54 - 0.46 * std::cos (i * 2 * M_PI / (n - 1)); } },
        { CvtlfFFT_If::kBlackman, {}, [] (int32_t i, int32_t n) {
              return 0.42 - 0.5 * std::cos (i * 2 * M_PI / (n - 1)) + 0.08 * std::cos (2 * i * 2 * M_PI / (n - 1)); } },
        { CvtlfFFT_If::kTriangle, { 0.0f, 0.6666667f, 0.6666667f, 0.0f }, nullptr },
        { CvtlfFFT_If::kSquaredTriangle, { 0.0f, 0.4444444f, 0.4444444f, 0.0f }, nullptr },
        { CvtlfFFT_If::kZeros, { 0, 0, 0, 0 }, nullptr },
    };
    (void) pi;

    for (const auto& level : availableLevels())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("type " + std::to_string (c.type) + " at level " + std::to_string (level.number));
            if (! c.n4.empty())
            {
                FftHandle h (level.table, 4, 1, c.type);
                for (int32_t i = 0; i < 4; ++i)
                    EXPECT_NEAR (h.fft->window[i], c.n4[(size_t) i], 1e-6f);
            }
            if (c.formula != nullptr)
            {
                FftHandle h (level.table, 64, 1, c.type);
                for (int32_t i = 0; i < 64; ++i)
                    EXPECT_NEAR (h.fft->window[i], c.formula (i, 64), 2e-6);
            }
        }
    }
}

TEST (CvtlfFFT, InvalidArgumentsAreRefusedWithNothingCreated)
{
    struct Case
    {
        int32_t frameSize, zeroPad, windowType;
    };
    // Each row is a frameSize, zeroPad, windowType triple that createFft must refuse at every
    // level.
    const Case bad[] = {
        { 2, 1, 0 }, { 6, 1, 0 }, { 8, 3, 0 }, { 8, 0, 0 }, { 0, 1, 0 }, { -8, 1, 0 },
        { 8, -2, 0 }, { 12, 1, 0 }, { 8, 1, 8 }, { 8, 1, -1 }, { 1 << 20, 1 << 10, 0 },
    };

    for (const auto& level : availableLevels())
    {
        for (const auto& c : bad)
        {
            SCOPED_TRACE ("level " + std::to_string (level.number) + ": " + std::to_string (c.frameSize) + ", "
                          + std::to_string (c.zeroPad) + ", " + std::to_string (c.windowType));
            // A non-null sentinel, never dereferenced, shows that createFft clears the output
            // pointer on refusal instead of leaving it as it was.
            auto* sentinel = reinterpret_cast<CvtlfFFT_If*> (0x1234);
            CvtlfFFT_If* fft = sentinel;
            EXPECT_EQ (level.table.createFft (&fft, c.frameSize, c.zeroPad, c.windowType), kVtlInvalidArgument);
            EXPECT_EQ (fft, nullptr);
        }

        // destroyFft refuses both a pointer that holds null and a null address, and createFft
        // refuses a null output address.
        CvtlfFFT_If* none = nullptr;
        EXPECT_EQ (level.table.destroyFft (&none), kVtlInvalidArgument);
        EXPECT_EQ (level.table.destroyFft (nullptr), kVtlInvalidArgument);
        EXPECT_EQ (level.table.createFft (nullptr, 8, 1, 0), kVtlInvalidArgument);
    }
}

TEST (CvtlfFFT, DestroyRefusesAnObjectOfAnotherLevel)
{
    const auto levels = availableLevels();
    for (const auto& a : levels)
    {
        for (const auto& b : levels)
        {
            // SSE2/SSE3/SSE4.2/AVX share one transform but are distinct classes.
            if (a.number == b.number)
                continue;
            CvtlfFFT_If* fft = nullptr;
            ASSERT_EQ (a.table.createFft (&fft, 8, 1, 0), kVtlNoError);
            CvtlfFFT_If* const created = fft;
            // A foreign table must refuse and leave the pointer untouched, so the owning table can
            // still destroy the object afterwards.
            EXPECT_EQ (b.table.destroyFft (&fft), kVtlInvalidArgument) << a.number << " by " << b.number;
            EXPECT_EQ (fft, created);
            EXPECT_EQ (a.table.destroyFft (&fft), kVtlNoError);
            EXPECT_EQ (fft, nullptr);
        }
    }
}

namespace
{
    int liveAllocations = 0;
    int allocationsUntilFailure = -1;

    // allocationsUntilFailure counts down the allocations still allowed: 0 refuses and -1 allows
    // all. liveAllocations tracks blocks not yet released.
    void* failingAllocate (int32_t size, int32_t alignment)
    {
        if (allocationsUntilFailure == 0)
            return nullptr;
        if (allocationsUntilFailure > 0)
            --allocationsUntilFailure;
        void* p = vtlDefaultAllocate (size, alignment);
        if (p != nullptr)
            ++liveAllocations;
        return p;
    }

    void countingRelease (void* p)
    {
        if (p != nullptr)
            --liveAllocations;
        vtlDefaultRelease (p);
    }
}

TEST (CvtlfFFT, AllocationFailureWhileBuildingPropagatesAndLeaksNothing)
{
    for (const auto& level : availableLevels())
    {
        const auto previous = vtlSetAllocHooks ({ failingAllocate, countingRelease });
        // failAt 0 to 7 makes the first through eighth allocation fail. If building needs fewer
        // allocations, creation succeeds and the object is destroyed normally. Either way no block
        // may remain live.
        for (int failAt = 0; failAt < 8; ++failAt)
        {
            SCOPED_TRACE ("level " + std::to_string (level.number) + ", failing allocation " + std::to_string (failAt));
            liveAllocations = 0;
            allocationsUntilFailure = failAt;
            CvtlfFFT_If* fft = nullptr;
            bool threw = false;
            try
            {
                // Failure is expected to leave createFft as std::bad_alloc rather than as an error
                // code.
                level.table.createFft (&fft, 64, 2, CvtlfFFT_If::kHann);
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
            // Disabled before destroyFft, so the cleanup path cannot itself be refused.
            allocationsUntilFailure = -1;
            if (threw)
            {
                EXPECT_EQ (fft, nullptr);
                EXPECT_EQ (liveAllocations, 0);
            }
            else
            {
                ASSERT_NE (fft, nullptr);
                EXPECT_EQ (level.table.destroyFft (&fft), kVtlNoError);
                EXPECT_EQ (liveAllocations, 0);
            }
        }
        // Hooks are restored once per level, after all failure points have been tried.
        vtlSetAllocHooks (previous);
    }
}
