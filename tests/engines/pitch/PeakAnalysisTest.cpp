/*
 * Drives PeakAnalysis the way the engine does and checks what it reports. Analyzer configures one
 * instance with fixed settings and keeps a ring of AnalysisFrame objects one longer than the
 * history length. On each step it copies an N-sample window into its channel inputs, advancing N/8
 * samples per step, and then calls analyze. analyze hands back an earlier frame or nullptr, so
 * tests read lastFrame for the frame just filled and the return value for the delayed one. The
 * tests cover latency per rate, the delay after reset, silence, chroma, region ratios, weight
 * normalisation, dense input at every rate and non-finite samples.
 */
#include "engines/pitch/PeakAnalysis.h"

#include "engines/pitch/AnalysisFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
int frameSizeFor (float sr)
{
    // Frame size doubles per sample-rate band: 22050 gives 2048, 44100 and 48000 give 4096, 96000
    // gives 8192 and 192000 gives 16384.
    return sr < 32000.0f ? 2048 : sr < 64000.0f ? 4096 : sr < 128000.0f ? 8192 : 16384;
}

// The analysis set up as the engine sets it up, with a frame pool and a
// sliding window over a generated signal.
struct Analyzer
{
    float sr;
    // Hop is always one eighth of N, e.g. 512 at 44100.
    int N;
    int hop;
    int channels;
    PeakAnalysis analysis;
    std::vector<std::unique_ptr<AnalysisFrame>> pool;
    std::vector<Vector<float>> input;
    // Steps taken so far; it sets where the next window starts and which pool slot it fills, and a
    // test resets it to restart the signal.
    int hops = 0;

    explicit Analyzer (float sampleRate, int channelCount = 1)
        : sr (sampleRate), N (frameSizeFor (sampleRate)), hop (N / 8), channels (channelCount)
    {
        PeakAnalysisSettings s;
        s.sampleRate = sr;
        s.frameSize = N;
        s.hopSize = hop;
        s.channels = channels;
        analysis.init (s);
        analysis.setVibratoRate (5.9f);
        analysis.setVibratoDepth (98.0f);
        analysis.setTransientVoteLength (30);
        analysis.setMinimumFundamental (20.0f);
        analysis.setMaximumFundamental (1000.0f);
        analysis.setMaximumHarmonic (40);
        analysis.setHarmonicToleranceCents (25.0f);
        analysis.setCorrectionAmount (0.0f);
        analysis.setSalienceThreshold (-10.0f);
        analysis.setTrackToleranceCents (50.0f);
        analysis.setTrackGapTime (23.0f);
        analysis.setHarmonicFrequencyLimit (3000.0f);
        analysis.setTransientHoldTime (30.0f);
        analysis.setTransientThreshold (-0.3f);
        analysis.setTransientGain (1.0000115f);
        analysis.setSmoothingTime (46.0f);

        // The pool holds one frame more than the history length, 41 at 44100 where the history is
        // 40. Slots are reused round-robin, so a frame is refilled only after that many further
        // steps.
        for (int k = 0; k <= analysis.getHistoryLength(); ++k)
        {
            pool.push_back (std::make_unique<AnalysisFrame>());
            pool.back()->init (N, analysis.getMaxPeaks(), channels);
        }
        // One N-sample input buffer per channel, refilled whole on every step.
        input.resize (static_cast<size_t> (channels));
        for (auto& v : input)
            v.allocate (N);
    }

    // Analyses the window of signal that ends at the current hop.
    template <typename Signal>
    AnalysisFrame* step (Signal&& signal)
    {
        // Window start in samples: at 44100 (hop 512) the third step, hops == 2, reads samples
        // 1024 to 5119.
        const long start = static_cast<long> (hops) * hop;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < N; ++i)
                input[static_cast<size_t> (c)][i] = signal (c, start + i);
        // The slot is picked before hops is incremented, so the first step uses slot 0. lastFrame
        // keeps the frame just filled, which differs from the delayed frame analyze returns.
        AnalysisFrame* frame = pool[static_cast<size_t> (hops) % pool.size()].get();
        ++hops;
        lastFrame = frame;
        return analysis.analyze (frame, input.data());
    }

    AnalysisFrame* lastFrame = nullptr;
};

// Sine at hz on every channel; 6.2831853 is 2π, and n is the absolute sample index, so successive
// windows stay phase-continuous.
auto tone (float sr, float hz, float amplitude = 0.5f)
{
    return [=] (int, long n) {
        return amplitude * std::sin (6.2831853f * hz * static_cast<float> (n) / sr);
    };
}
} // namespace

TEST (PeakAnalysisTest, LatencyAndHistoryFollowTheSampleRate)
{
    // The expected latencies equal the frame plus one hop at 44100 and 22050 (4096 + 512, 2048 +
    // 256), and the frame plus two hops at 48000.
    const struct { float sr; int latency; int lookahead; } cases[] = {
        { 44100.0f, 4608, 5 }, { 48000.0f, 5120, 6 }, { 22050.0f, 2304, 5 } };
    for (const auto& c : cases)
    {
        Analyzer a (c.sr);
        EXPECT_EQ (a.analysis.getLatency(), c.latency) << c.sr;
        EXPECT_EQ (a.analysis.getLookahead(), c.lookahead) << c.sr;
    }
    Analyzer a (44100.0f);
    EXPECT_EQ (a.analysis.getHistoryLength(), 40);
    EXPECT_EQ (a.analysis.getMaxPeaks(), 1024);
    EXPECT_NEAR (PeakAnalysis::vibratoExcursionTime (50.0f, 98.0f, 5.9f), 55.859f, 0.01f);
    // The excursion time is exactly zero when the first argument equals the vibrato depth of 98.
    EXPECT_EQ (PeakAnalysis::vibratoExcursionTime (98.0f, 98.0f, 5.9f), 0.0f);
}

// At 44100 the lookahead is 5: the first five steps return nullptr, and from then on step k + 5
// returns the frame filled at step k.
TEST (PeakAnalysisTest, OutputIsDelayedByTheLookaheadAlsoAfterReset)
{
    Analyzer a (44100.0f);
    const auto signal = tone (44100.0f, 440.0f);
    for (int round = 0; round < 2; ++round)
    {
        std::vector<AnalysisFrame*> given;
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (a.step (signal), nullptr) << k;
            given.push_back (a.lastFrame);
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (a.step (signal), given[static_cast<size_t> (k)]) << k;
            given.push_back (a.lastFrame);
        }
        // reset must bring back the five-step delay; hops keeps counting, so the second round
        // continues both the signal and the pool rotation.
        a.analysis.reset();
    }
}

TEST (PeakAnalysisTest, SilenceHasNoPeaksAndAZeroChroma)
{
    Analyzer a (44100.0f);
    Vector<float> chroma (12);
    // Chroma must be all zeros even before any frame has been analysed.
    a.analysis.getChroma (chroma, 440.0f); // before any frame
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (chroma[k], 0.0f);
    for (int k = 0; k < 8; ++k)
    {
        AnalysisFrame* out = a.step ([] (int, long) { return 0.0f; });
        // This checks the freshly filled frame, because out is nullptr for the first five steps.
        EXPECT_EQ (a.lastFrame->peaks().size(), 0);
        if (out != nullptr)
            EXPECT_FALSE (out->envelopeValid);
    }
    EXPECT_EQ (a.analysis.getCandidateCount(), 0);
    a.analysis.getChroma (chroma, 440.0f);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (chroma[k], 0.0f);
}

TEST (PeakAnalysisTest, ChromaOfA4)
{
    Analyzer a (44100.0f);
    // Ten steps pass the five-step lookahead, so analysed frames have reached the chroma.
    for (int k = 0; k < 10; ++k)
        a.step (tone (44100.0f, 440.0f));
    Vector<float> chroma (12);
    a.analysis.getChroma (chroma, 440.0f);
    // Against a 440 Hz reference a 440 Hz tone lands in class 9. Together with the sum check, this
    // shows the chroma is normalised to 1 and the other classes hold nearly nothing.
    EXPECT_NEAR (chroma[9], 1.0f, 1e-3f);
    float sum = 0.0f;
    for (int k = 0; k < 12; ++k)
        sum += chroma[k];
    EXPECT_NEAR (sum, 1.0f, 1e-5f);
    // Against another reference the same tone falls into another class.
    a.analysis.getChroma (chroma, 415.3f); // A flat as reference: 440 Hz reads as B flat
    // 415.3 Hz is one semitone below 440, so the same tone moves up one class, to 10.
    EXPECT_NEAR (chroma[10], 1.0f, 1e-3f);
}

TEST (PeakAnalysisTest, RegionRatioAtCorrectionZeroAndOne)
{
    std::array<float, 12> offsets {};
    // Only class 9 is offset, by 2 semitones, so the A region's target sits a whole tone above.
    offsets[9] = 2.0f; // A up a whole tone
    std::array<bool, 12> active;
    active.fill (true);
    std::vector<PitchRegion> regions (84);
    const auto built = buildPitchRegions (offsets.data(), active.data(), 440.0f, 440.0f, 7, 50.0f,
                                          regions.data(), 84);
    // 1200 · log2(445 / 440) ≈ 19.6 cents.
    const float toneHz = 445.0f; // inside the A region, 20 cents sharp

    for (float correction : { 0.0f, 1.0f })
    {
        Analyzer a (44100.0f);
        a.analysis.setPitchRegions (regions.data(), built.count);
        a.analysis.setCorrectionAmount (correction);
        for (int k = 0; k < 3; ++k)
            a.step (tone (44100.0f, toneHz));
        const SpectralPeak* nearest = nullptr;
        for (const auto& p : a.lastFrame->peaks())
            if (nearest == nullptr || std::fabs (p.frequency - toneHz) < std::fabs (nearest->frequency - toneHz))
                nearest = &p;
        ASSERT_NE (nearest, nullptr);
        ASSERT_NEAR (nearest->frequency, toneHz, 1.0f);
        const float whole = std::pow (2.0f, 2.0f / 12.0f);
        // With no correction the ratio is the plain whole tone, 2^(2/12) ≈ 1.1225. Full correction
        // also pulls the detuned peak to 440 Hz, giving 1.1225 · 440 / 445 ≈ 1.1099.
        const float expected = correction == 0.0f ? whole : whole * 440.0f / nearest->frequency;
        EXPECT_NEAR (nearest->ratio[0], expected, 1e-4f) << correction;
    }
}

TEST (PeakAnalysisTest, TrackedToneGetsNormalisedRatiosOnItsDelayedFrame)
{
    Analyzer a (44100.0f);
    AnalysisFrame* out = nullptr;
    // Twelve steps yield seven delayed frames, and the last one is checked.
    for (int k = 0; k < 12; ++k)
        out = a.step (tone (44100.0f, 220.0f));
    ASSERT_NE (out, nullptr);
    const SpectralPeak* fundamental = nullptr;
    for (const auto& p : out->peaks())
        if (std::fabs (p.frequency - 220.0f) < 2.0f)
            fundamental = &p;
    ASSERT_NE (fundamental, nullptr);
    ASSERT_GE (fundamental->count, 1);
    float sum = 0.0f;
    for (int m = 0; m < fundamental->count; ++m)
        sum += fundamental->weight[m];
    // The harmonic weights of the tracked fundamental must sum to 1.
    EXPECT_NEAR (sum, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (fundamental->ratio[0], 1.0f); // no regions: target 1
}

TEST (PeakAnalysisTest, EverySampleRateSurvivesNoiseAndADenseChord)
{
    // Includes the rates at which more peaks fit below 1 kHz than the
    // candidate lists were sized for.
    for (float sr : { 11025.0f, 11028.0f, 12000.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f,
                      88200.0f, 96000.0f, 176400.0f, 192000.0f })
    {
        // Two channels at every rate, including 11028 next to 11025 and the highest rates, which
        // use 16384-sample frames.
        Analyzer a (sr, 2);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        const long second = static_cast<long> (sr);
        // The buffer holds one second plus a frame, so the last window stays inside it; that
        // window starts at most one hop before the second ends.
        std::vector<float> white (static_cast<size_t> (second + a.N));
        for (auto& x : white)
            x = noise (rng);
        // A chord of 40 voices from 30 Hz up, each with 12 harmonics (partials
        // below Nyquist only), generated once by rotating phasors.
        std::vector<float> chord (white.size(), 0.0f);
        for (int v = 0; v < 40; ++v)
        {
            // Seven voices per octave from 30 Hz; voice 39 is 30 · 2^(39/7) ≈ 1.43 kHz.
            const double f0 = 30.0 * std::pow (2.0, v / 7.0);
            for (int h = 1; h <= 12 && f0 * h < 0.5 * sr; ++h)
            {
                const double w = 6.283185307179586 * f0 * h / sr;
                // A phasor starting at v radians is rotated by w each sample. Its imaginary part,
                // scaled by 0.01 / h, is the partial, so harmonic h is 1/h as loud as the
                // fundamental.
                double re = std::cos (v), im = std::sin (v);
                const double cr = std::cos (w), ci = std::sin (w);
                for (auto& y : chord)
                {
                    y += static_cast<float> (0.01 / h * im);
                    const double t = re * cr - im * ci;
                    im = re * ci + im * cr;
                    re = t;
                }
            }
        }
        int outputs = 0;
        // At 44100, 44100 / 512 gives 86 steps per pass.
        const int hopsPerSecond = static_cast<int> (second / a.hop);
        for (int k = 0; k < hopsPerSecond; ++k)
            outputs += a.step ([&] (int c, long n) { return c == 0 ? white[static_cast<size_t> (n)] : 0.1f; }) != nullptr;
        a.analysis.reset();
        // Both reset and hops = 0 are needed, so that the chord pass starts at sample 0 with a
        // fresh lookahead delay.
        a.hops = 0;
        for (int k = 0; k < hopsPerSecond; ++k)
        {
            // Channel 1 carries the chord inverted at half level.
            outputs += a.step ([&] (int c, long n) { return chord[static_cast<size_t> (n)] * (c == 0 ? 1.0f : -0.5f); }) != nullptr;
            // Candidates must never exceed the tracker's capacity, checked after every hop.
            ASSERT_LE (a.analysis.getCandidateCount(), a.analysis.getTracking().getMaxTracks()) << sr;
        }
        // Each pass loses its first lookahead steps to the delay: at 44100, 2 · (86 − 5) = 162
        // outputs.
        EXPECT_EQ (outputs, 2 * (hopsPerSecond - a.analysis.getLookahead())) << sr;
        Vector<float> chroma (12);
        a.analysis.getChroma (chroma, 440.0f);
        for (int k = 0; k < 12; ++k)
            EXPECT_TRUE (std::isfinite (chroma[k])) << sr;
    }
}

TEST (PeakAnalysisTest, NonFiniteInputYieldsFiniteFrames)
{
    Analyzer a (44100.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 12; ++k)
    {
        // Sample 0 and every 97th sample are infinite, other multiples of 89 are NaN, and the rest
        // is a sine at 0.05 rad per sample, about 351 Hz at 44100.
        a.step ([&] (int, long n) { return n % 97 == 0 ? inf : n % 89 == 0 ? nan : std::sin (0.05f * static_cast<float> (n)); });
        for (const auto& p : a.lastFrame->peaks())
        {
            // Every peak of every filled frame must stay finite, not only those of the delayed
            // output.
            ASSERT_TRUE (std::isfinite (p.frequency));
            ASSERT_TRUE (std::isfinite (p.amplitude));
        }
    }
    Vector<float> chroma (12);
    a.analysis.getChroma (chroma, 440.0f);
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE (std::isfinite (chroma[k]));
}
