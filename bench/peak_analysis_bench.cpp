// Cost of one analysis hop (spectra, peaks, transient states, candidates,
// tracking and ratio assignment) on a dense chord, as time per hop and as
// the share of the hop's real-time budget it uses.

#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/PeakAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
void analyzeHop (benchmark::State& state)
{
    const float sr = static_cast<float> (state.range (0));
    // Frame size grows with sample rate so a frame covers a similar span of time. 44,100 and
    // 48,000 Hz give 4096, 96,000 gives 8192, and 192,000 gives 16384.
    const int N = sr < 32000.0f ? 2048 : sr < 64000.0f ? 4096 : sr < 128000.0f ? 8192 : 16384;
    // Eight hops per frame, for example 512 samples at 44.1 kHz.
    const int hop = N / 8;

    PeakAnalysisSettings s;
    s.sampleRate = sr;
    s.frameSize = N;
    s.hopSize = hop;
    PeakAnalysis analysis;
    analysis.init (s);
    analysis.setVibratoRate (5.9f);
    analysis.setVibratoDepth (98.0f);
    analysis.setMinimumFundamental (20.0f);
    analysis.setMaximumFundamental (1000.0f);
    analysis.setSalienceThreshold (-10.0f);
    analysis.setTrackGapTime (23.0f);
    analysis.setTransientHoldTime (30.0f);
    analysis.setTransientThreshold (-0.3f);
    analysis.setSmoothingTime (46.0f);
    analysis.setCorrectionAmount (0.5f);

    // The frames are handed to analyze round-robin by k % pool.size(). Each frame is therefore
    // reused only after getHistoryLength() other frames have been analyzed.
    std::vector<std::unique_ptr<AnalysisFrame>> pool;
    for (int k = 0; k <= analysis.getHistoryLength(); ++k)
    {
        pool.push_back (std::make_unique<AnalysisFrame>());
        pool.back()->init (N, analysis.getMaxPeaks(), 1);
    }

    // Four voices with 20 harmonics each, slightly detuned over time.
    const int hopsInSignal = 64;
    // The extra N samples keep the last window in range: the largest offset is 63 * hop, and the
    // frame reads N samples from it.
    std::vector<float> signal (static_cast<size_t> (N + hop * hopsInSignal));
    const float voices[] = { 110.0f, 138.6f, 164.8f, 220.0f };
    for (size_t n = 0; n < signal.size(); ++n)
    {
        float y = 0.0f;
        for (float f0 : voices)
            for (int h = 1; h <= 20; ++h)
                y += 0.05f / static_cast<float> (h)
                     * std::sin (6.2831853f * f0 * static_cast<float> (h) * static_cast<float> (n) / sr);
        signal[n] = y;
    }

    Vector<float> input (N);
    int k = 0;
    for (auto _ : state)
    {
        // Offsets wrap every 64 hops; for example, k = 65 reads from offset hop.
        const int offset = (k % hopsInSignal) * hop;
        for (int i = 0; i < N; ++i)
            input[i] = signal[static_cast<size_t> (offset + i)];
        benchmark::DoNotOptimize (analysis.analyze (pool[static_cast<size_t> (k) % pool.size()].get(), &input));
        ++k;
    }
    // The real-time length of one hop in microseconds: 512 samples at 44,100 Hz is about 11,610
    // µs.
    state.counters["hopBudgetUs"] = 1e6 * hop / sr;
    // The counter is multiplied by iterations and divided by elapsed time. That yields audio
    // seconds analysed per wall-clock second, where values above 1 are faster than real time.
    state.counters["realTimeFactor"] = benchmark::Counter (static_cast<double> (hop) / sr,
                                                           benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (analyzeHop)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
