#include "engines/pitch/HarmonicMatching.h"

#include "engines/pitch/AnalysisFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
// A frame whose peaks sit at given frequencies with given bin magnitudes.
struct LineFrame
{
    float sampleRate;
    int frameSize;
    AnalysisFrame frame;
    HarmonicMatching matching;
    std::vector<int> candidates;
    int count = 0;

    explicit LineFrame (float sr = 44100.0f, int n = 4096) : sampleRate (sr), frameSize (n)
    {
        frame.init (n, n / 4, 1);
        matching.init (sr, n / 4, 1000.0f);
        candidates.assign (static_cast<size_t> (matching.getMaxCandidates()) + 8, -7);
    }

    // lines: frequency -> magnitude; added in ascending frequency.
    void set (const std::map<float, float>& lines)
    {
        frame.clearPeaks();
        for (const auto& [f, a] : lines)
        {
            SpectralPeak* p = frame.addPeak();
            ASSERT_NE (p, nullptr);
            p->frequency = f;
            p->amplitude = a;
            p->bin = std::min (static_cast<int> (std::lround (f / sampleRate * static_cast<float> (frameSize))),
                               frame.getBins() - 1);
            frame.magnitude[p->bin] = a;
        }
        matching.findCandidates (frame, candidates.data(), count);
    }

    float frequencyOf (int candidate) const { return frame.peaks()[candidates[candidate]].frequency; }
    float salienceAt (float frequency) const
    {
        for (int i = 0; i < frame.peaks().size(); ++i)
            if (frame.peaks()[i].frequency == frequency)
                return matching.salience()[i];
        return -1.0f;
    }
    std::vector<float> candidateFrequencies() const
    {
        std::vector<float> out;
        for (int c = 0; c < count; ++c)
            out.push_back (frequencyOf (c));
        return out;
    }
};

std::map<float, float> series (float f0, float amplitude, float top = 5000.0f)
{
    std::map<float, float> lines;
    for (int h = 1; f0 * static_cast<float> (h) <= top; ++h)
        lines[f0 * static_cast<float> (h)] = amplitude / static_cast<float> (h);
    return lines;
}
} // namespace

TEST (HarmonicMatchingTest, CandidateListSizeFollowsSampleRate)
{
    EXPECT_EQ (LineFrame (44100.0f, 4096).matching.getMaxCandidates(), 46);
    EXPECT_EQ (LineFrame (48000.0f, 4096).matching.getMaxCandidates(), 42);
}

TEST (HarmonicMatchingTest, SingleLineIsItsOwnCandidate)
{
    LineFrame t;
    t.set ({ { 440.0f, 2.0f } });
    ASSERT_EQ (t.count, 1);
    EXPECT_EQ (t.candidates[0], 0);
    EXPECT_FLOAT_EQ (t.matching.salience()[0], 2.0f);
}

TEST (HarmonicMatchingTest, RangeEdges)
{
    LineFrame t;
    t.set ({ { 10.0f, 1.0f }, { 15.0f, 1.0f } }); // nothing at or above 20 Hz
    EXPECT_EQ (t.count, 0);

    t.set ({ { 12000.0f, 1.0f } }); // the candidate range starts above 10 kHz
    EXPECT_EQ (t.count, 0);

    // Every peak above the maximum fundamental: the lowest one still competes.
    t.set ({ { 1200.0f, 1.0f }, { 2400.0f, 0.5f } });
    ASSERT_EQ (t.count, 1);
    EXPECT_FLOAT_EQ (t.frequencyOf (0), 1200.0f);
    // The repeated cancellation takes the third of the harmonic's residual each
    // time until the residual is below 1 % of the total.
    EXPECT_NEAR (t.salienceAt (1200.0f), 1.5f, 0.02f);
    EXPECT_LT (t.salienceAt (1200.0f), 1.5f);

    // A noise-floor line whose "harmonics" are the real partials never wins.
    t.set ({ { 600.0f, 1.0e-8f }, { 1200.0f, 1.0f }, { 2400.0f, 0.5f } });
    EXPECT_EQ (t.count, 0);
}

TEST (HarmonicMatchingTest, HarmonicSeriesFavoursItsFundamental)
{
    LineFrame t;
    t.set (series (200.0f, 1.0f));
    ASSERT_GE (t.count, 1);
    EXPECT_FLOAT_EQ (t.frequencyOf (0), 200.0f);
    const float fundamental = t.salienceAt (200.0f);
    for (int c = 1; c < t.count; ++c)
        EXPECT_LT (t.matching.salience()[t.candidates[c]], 0.5f * fundamental) << t.frequencyOf (c);
}

TEST (HarmonicMatchingTest, TwoSeriesBothBecomeTheStrongestCandidates)
{
    auto lines = series (200.0f, 1.0f);
    for (const auto& [f, a] : series (300.0f, 0.8f))
        lines[f] += a; // 600, 1200, 1800 ... belong to both series
    LineFrame t;
    t.set (lines);

    std::vector<std::pair<float, float>> ranked;
    for (int c = 0; c < t.count; ++c)
        ranked.push_back ({ t.matching.salience()[t.candidates[c]], t.frequencyOf (c) });
    std::sort (ranked.rbegin(), ranked.rend());
    ASSERT_GE (ranked.size(), 2u);
    EXPECT_FLOAT_EQ (ranked[0].second, 200.0f);
    EXPECT_FLOAT_EQ (ranked[1].second, 300.0f);
    // 600 Hz was partly taken by the first winner, so the weaker series keeps
    // less than it would alone.
    LineFrame alone;
    alone.set (series (300.0f, 0.8f));
    EXPECT_LT (ranked[1].first, alone.salienceAt (300.0f) + 0.8f / 2.0f * 0.2f);
    EXPECT_GT (ranked[1].first, 0.5f * alone.salienceAt (300.0f));
}

TEST (HarmonicMatchingTest, CandidateListsNeverOverflowAtLowSampleRates)
{
    // At these rates more peaks fit between 20 Hz and 1 kHz than the lists hold.
    for (float sr : { 11025.0f, 11028.0f, 12000.0f })
    {
        LineFrame t (sr, 2048);
        std::map<float, float> lines;
        const float binHz = sr / 2048.0f;
        for (int b = 4; b * binHz < 1500.0f; b += 2)
            lines[static_cast<float> (b) * binHz] = 1.0f + 0.01f * static_cast<float> (b % 7);
        t.set (lines);
        EXPECT_LE (t.count, t.matching.getMaxCandidates()) << sr;
        EXPECT_GT (t.count, 0) << sr;
        for (size_t c = static_cast<size_t> (t.matching.getMaxCandidates()); c < t.candidates.size(); ++c)
            EXPECT_EQ (t.candidates[c], -7) << sr;
    }
}

TEST (HarmonicMatchingTest, NonFiniteFrequenciesAreHarmless)
{
    LineFrame t;
    const float inf = std::numeric_limits<float>::infinity();
    t.set ({ { 200.0f, 1.0f }, { 400.0f, 0.5f }, { inf, 1.0f } });
    EXPECT_GE (t.count, 1);
    EXPECT_FLOAT_EQ (t.frequencyOf (0), 200.0f);
}
