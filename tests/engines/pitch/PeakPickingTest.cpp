/*
 * Tests PeakPicking and QuadraticPeakInterpolation on small hand-made inputs. pick runs findPeaks
 * on a magnitude vector and copies each region's first, peak and last bins out of the picker's
 * tables. The table test compares those lists with expected ones, and the comb test checks that
 * regions tile the spectrum and stay within getMaxPeaks. The interpolation table checks the
 * parabola vertex through three points, including the degenerate collinear and flat cases.
 */
#include "engines/pitch/PeakPicking.h"
#include "engines/pitch/QuadraticPeakInterpolation.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct Regions
    {
        std::vector<int> first, peak, last;
    };

    // Runs the picker (half width 1) over a spectrum of magnitude.size() bins.
    Regions pick (const std::vector<float>& magnitude)
    {
        const int bins = (int) magnitude.size();
        PeakPicking picking;
        // The second argument is the frame size, so (bins − 1) · 2 gives back the same number of
        // bins: 16 gives 9, as 64 gives 33 below.
        picking.init (1, (bins - 1) * 2);
        Vector<float> m (bins);
        for (int i = 0; i < bins; ++i)
            m[i] = magnitude[(size_t) i];

        const int count = picking.findPeaks (m);
        Regions r;
        const auto first = picking.getFirstBins();
        const auto peak = picking.getPeakBins();
        const auto last = picking.getLastBins();
        // Each table must hold exactly count entries.
        EXPECT_EQ (first.size(), count);
        for (int i = 0; i < count; ++i)
        {
            r.first.push_back (first[i]);
            r.peak.push_back (peak[i]);
            r.last.push_back (last[i]);
        }
        return r;
    }
}

TEST (PeakPicking, PeaksAndRegionsTable)
{
    struct Case
    {
        const char* name;
        std::vector<float> magnitude;
        std::vector<int> first, peak, last;
    };
    // The cases pin these rules: zero or negative maxima give no peaks, edge bins are never peaks,
    // and a plateau's peak is its first bin. Regions cover bins 0 to 8 without gaps, and with
    // equal minima at bins 2 and 3 the left region ends at bin 2.
    const Case cases[] = {
        { "all zero", { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, {}, {}, {} },
        { "all negative", { -3, -1, -2, -1, -4, -1, -2, -3, -5 }, {}, {}, {} },
        { "edges are never peaks", { 9, 1, 1, 1, 1, 1, 1, 1, 9 }, {}, {}, {} },
        { "single peak owns everything", { 0, 1, 2, 5, 2, 1, 0, 0, 0 }, { 0 }, { 3 }, { 8 } },
        { "two peaks split at the valley", { 0, 1, 0, 2, 2, 0, 0, 0, 0 }, { 0, 3 }, { 1, 3 }, { 2, 8 } },
        { "plateau: first bin is the peak", { 0, 1, 3, 3, 3, 1, 0, 0, 0 }, { 0 }, { 2 }, { 8 } },
        { "equal minima: lower one is the boundary", { 0, 4, 1, 1, 5, 0, 0, 0, 0 }, { 0, 3 }, { 1, 4 }, { 2, 8 } },
        { "three peaks", { 1, 3, 2, 0.5f, 4, 1, 6, 2, 1 }, { 0, 4, 6 }, { 1, 4, 6 }, { 3, 5, 8 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = pick (c.magnitude);
        EXPECT_EQ (r.peak, c.peak);
        EXPECT_EQ (r.first, c.first);
        EXPECT_EQ (r.last, c.last);
    }
}

TEST (PeakPicking, RegionsTileTheSpectrumAndCountStaysWithinTheTables)
{
    PeakPicking picking;
    picking.init (1, 64);
    // 33 bins allow at most 16 peaks: every odd bin from 1 to 31, with the two edge bins excluded.
    EXPECT_EQ (picking.getMaxPeaks(), 16);
    EXPECT_EQ (picking.getBins(), 33);

    // The densest possible comb: a peak every other bin.
    Vector<float> m (33);
    for (int i = 0; i < 33; ++i)
        m[i] = (i % 2 == 1) ? 1.0f : 0.0f;
    const int count = picking.findPeaks (m);
    EXPECT_EQ (count, 16);
    const auto first = picking.getFirstBins();
    const auto last = picking.getLastBins();
    EXPECT_EQ (first[0], 0);
    EXPECT_EQ (last[count - 1], 32);
    // Each region must start right after the previous one ends.
    for (int j = 0; j + 1 < count; ++j)
        EXPECT_EQ (first[j + 1], last[j] + 1);

    // A shorter magnitude is read only as far as it goes; before init nothing is found.
    Vector<float> shortMagnitude (5);
    shortMagnitude[2] = 1.0f;
    // Five bins with one peak at bin 2, whose region runs to the last bin, 4.
    EXPECT_EQ (picking.findPeaks (shortMagnitude), 1);
    EXPECT_EQ (picking.getLastBins()[0], 4);

    PeakPicking uninitialised;
    EXPECT_EQ (uninitialised.findPeaks (m), 0);
}

TEST (QuadraticPeakInterpolation, VertexTable)
{
    using P = QuadraticPeakInterpolation::Point;
    const QuadraticPeakInterpolation qi;
    struct Case
    {
        const char* name;
        P centre, left, right;
        float x, y;
    };
    // Parabola y = 10 - (x - 101.3)^2 sampled at 100, 101, 102 (and mirrored).
    const float binHz = 10.766602f;
    auto parabola = [] (float x, float top) { return 10.0f - (x - top) * (x - top); };
    // For samples l, c, r the vertex lies (l − r) / (2 (l − 2c + r)) bins from the centre, at
    // height c − (l − r) · offset / 4. For example, 1, 2, 2 gives offset 0.5 and height 2.125.
    // When l − 2c + r is zero, as for collinear or flat points, the centre comes back unchanged.
    const Case cases[] = {
        { "symmetric neighbours", { 5, 2 }, { 4, 1 }, { 6, 1 }, 5.0f, 2.0f },
        { "right neighbour equal: half a bin up", { 5, 2 }, { 4, 1 }, { 6, 2 }, 5.5f, 2.125f },
        { "left neighbour equal: half a bin down", { 5, 2 }, { 4, 2 }, { 6, 1 }, 4.5f, 2.125f },
        { "vertex right of the centre", { 101, parabola (101, 101.3f) }, { 100, parabola (100, 101.3f) },
          { 102, parabola (102, 101.3f) }, 101.3f, 10.0f },
        { "vertex left of the centre", { 101, parabola (101, 100.7f) }, { 100, parabola (100, 100.7f) },
          { 102, parabola (102, 100.7f) }, 100.7f, 10.0f },
        // delta = (3 - 1) / (2 (3 - 8 + 1)) = -0.25 bin, y = 4 - (3 - 1) (-0.25) / 4
        { "bins in Hz", { 2.0f * binHz, 4 }, { binHz, 3 }, { 3.0f * binHz, 1 }, 1.75f * binHz, 4.125f },
        { "collinear points: the centre", { 5, 2 }, { 4, 1 }, { 6, 3 }, 5.0f, 2.0f },
        { "flat: the centre", { 5, 2 }, { 4, 2 }, { 6, 2 }, 5.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const P p = qi.interpolate (c.centre, c.left, c.right);
        EXPECT_NEAR (p.x, c.x, 1e-4f);
        EXPECT_NEAR (p.y, c.y, 1e-4f);
    }
}
