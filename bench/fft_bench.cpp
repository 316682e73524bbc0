// Forward + inverse time of a 4096-point real FFT at every processor level the
// machine runs, next to plain FFTW3 (single precision) on the same data.
// Prints the median time per pair of transforms and the ratio to FFTW.

#include "engines/base/CpuDispatch.h"
#include "engines/base/VectorKernels.h"
#include "engines/fft/CvtlfFFT_If.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{
    // The real-to-complex transform of 4096 points yields kSize / 2 + 1 = 2049 complex bins, which
    // sizes the FFTW output buffer below.
    constexpr int kSize = 4096;
    // An odd batch count gives the median a single middle element: index 10 of 21.
    constexpr int kBatches = 21;
    constexpr int kPerBatch = 400;

    // A first untimed run of kPerBatch pairs warms caches and plans. Then each batch is timed as a
    // whole and divided by kPerBatch, giving mean ns per pair. The returned value is the median of
    // these batch means, which discards outlier batches.
    double medianNanoseconds (const std::function<void()>& pair)
    {
        for (int i = 0; i < kPerBatch; ++i)
            pair();

        std::vector<double> batches;
        for (int b = 0; b < kBatches; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kPerBatch; ++i)
                pair();
            const auto end = std::chrono::steady_clock::now();
            // For example, 400 pairs taking 800,000 ns record 2,000 ns per pair.
            batches.push_back (std::chrono::duration<double, std::nano> (end - start).count() / kPerBatch);
        }
        std::sort (batches.begin(), batches.end());
        return batches[batches.size() / 2];
    }

    // Only the levels the loop in main visits have names; any other number prints "?".
    const char* levelName (int32_t level)
    {
        switch (level)
        {
            case 0: return "generic";
            case 3: return "SSE2";
            case 4: return "SSE3";
            case 5: return "SSE4.2";
            case 6: return "AVX";
            default: return "?";
        }
    }
}

int main()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> signal (kSize), spectrum (kSize), back (kSize);
    for (auto& v : signal)
        v = dist (rng);

    // Reference: FFTW r2c + c2r with measured plans on aligned buffers.
    float* in = fftwf_alloc_real (kSize);
    fftwf_complex* out = fftwf_alloc_complex (kSize / 2 + 1);
    float* inv = fftwf_alloc_real (kSize);
    // FFTW_MEASURE runs trial transforms while planning and may overwrite the arrays. That is why
    // the signal is copied into `in` only after both plans exist.
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d (kSize, in, out, FFTW_MEASURE);
    fftwf_plan bwd = fftwf_plan_dft_c2r_1d (kSize, out, inv, FFTW_MEASURE);
    std::copy (signal.begin(), signal.end(), in);
    const double reference = medianNanoseconds ([&] {
        fftwf_execute (fwd);
        fftwf_execute (bwd);
        // Keeping one output sample observable stops the compiler from dropping the transforms as
        // unused work.
        benchmark::DoNotOptimize (inv[0]);
    });

    std::printf ("%d-point real FFT, forward + inverse (median of %d batches of %d)\n", kSize, kBatches, kPerBatch);
    std::printf ("%-10s %12s %12s\n", "level", "ns/pair", "vs FFTW3");
    std::printf ("%-10s %12.0f %12.2f\n", "FFTW3", reference, 1.0);

    // Levels above what this CPU supports are skipped, so rows appear only for runnable code
    // paths.
    const int32_t best = vtlBestLevelFor (vtlReadCpuFeatures());
    for (int32_t level : { 0, 3, 4, 5, 6 })
    {
        VectorKernelTable table {};
        if (level > best || ! vtlFillKernelsForLevel (level, table))
            continue;

        CvtlfFFT_If* fft = nullptr;
        // A level whose table cannot build the FFT is left out of the table rather than aborting
        // the run.
        if (table.createFft (&fft, kSize, 1, CvtlfFFT_If::kHann) != kVtlNoError)
            continue;

        const double ns = medianNanoseconds ([&] {
            fft->forward (spectrum.data(), signal.data());
            fft->inverse (back.data(), spectrum.data());
            benchmark::DoNotOptimize (back[0]);
        });
        // The ratio is relative to FFTW: 2,000 ns against a 1,000 ns reference prints 2.00.
        std::printf ("%-10s %12.0f %12.2f\n", levelName (level), ns, ns / reference);
        // Each level's FFT is freed before the next level creates its own.
        table.destroyFft (&fft);
    }

    fftwf_destroy_plan (fwd);
    fftwf_destroy_plan (bwd);
    fftwf_free (in);
    fftwf_free (out);
    fftwf_free (inv);
    return 0;
}
