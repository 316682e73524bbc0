/*
 * Finds the local maxima of a magnitude spectrum and splits all bins into one region per peak.
 * init sizes the three tables and must run before findPeaks; findPeaks first collects peak bins in
 * ascending order, then places each boundary at the lowest bin between neighbouring peaks.
 */
#include "engines/pitch/PeakPicking.h"

#include <algorithm>

void PeakPicking::init (int32_t halfWidth_, int32_t frameSize)
{
    initialised = false;
    halfWidth = std::max<int32_t> (0, halfWidth_);
    frameSize = std::max<int32_t> (0, frameSize);
    bins = frameSize / 2 + 1;
    // Never divides by zero, since the divisor is at least 2; a frame size of 1024 with half width
    // 2 gives room for 170 peaks.
    maxPeaks = (int32_t) ((int64_t) frameSize / (2 * (int64_t) halfWidth + 2));
    count = 0;
    firstBin.allocate (maxPeaks);
    peakBin.allocate (maxPeaks);
    lastBin.allocate (maxPeaks);
    initialised = true;
}

int32_t PeakPicking::findPeaks (const Vector<float>& magnitude)
{
    count = 0;
    if (! initialised || maxPeaks <= 0)
        return 0;

    const float* m = magnitude.data();
    const int32_t n = std::min (bins, magnitude.size());
    const int32_t w = halfWidth;

    // Bins within w of either end are never candidates, and the scan stops once maxPeaks are
    // found.
    for (int32_t i = w; i < n - w && count < maxPeaks; ++i)
    {
        float best = 0.0f;
        int32_t bestIndex = 0;
        for (int32_t j = i - w; j <= i + w; ++j)
        {
            // Strict comparison gives a tie to the lower bin.
            if (m[j] > best)
            {
                best = m[j];
                bestIndex = j;
            }
        }
        if (bestIndex == i)
            peakBin[count++] = i;
    }

    if (count == 0)
        return 0;

    firstBin[0] = 0;
    lastBin[count - 1] = n - 1;

    for (int32_t p = 0; p + 1 < count; ++p)
    {
        float lowest = 3.4028235e38f;
        int32_t boundary = peakBin[p];
        // The next peak exceeds its left neighbour, so it is never the
        // minimum; leaving it out keeps every peak inside its own region
        // even for a half width of 0.
        for (int32_t j = peakBin[p]; j < peakBin[p + 1]; ++j)
        {
            if (m[j] < lowest)
            {
                lowest = m[j];
                boundary = j;
            }
        }
        // The boundary bin itself stays with the lower peak p.
        lastBin[p] = boundary;
        firstBin[p + 1] = boundary + 1;
    }

    return count;
}
