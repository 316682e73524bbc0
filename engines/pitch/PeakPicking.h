#pragma once

#include "engines/base/Vector.h"

#include <cstdint>

// Finds the local maxima of a magnitude spectrum and divides the bins among
// them: peak j owns bins firstBin[j] .. lastBin[j], the regions tile
// 0 .. bins - 1, and the deepest bin between two peaks goes to the lower one.
//
// Threads: no lock. `init` allocates (initialisation only, std::bad_alloc on
// failure); findPeaks and the accessors allocate nothing (real-time safe).
class PeakPicking
{
public:
    PeakPicking() = default;
    ~PeakPicking() = default;

    // halfWidth: neighbours on each side a maximum must dominate (negative
    // counts as 0); bins = frameSize / 2 + 1; room for
    // frameSize / (2 halfWidth + 2) peaks.
    void init (int32_t halfWidth, int32_t frameSize);

    // Fills the tables from magnitude (bins entries; a shorter vector is read
    // only as far as it goes) and returns the number of peaks, in ascending
    // bin order. 0 before init.
    int32_t findPeaks (const Vector<float>& magnitude);

    // Views of the count entries of the last call.
    Vector<int>::Section getFirstBins() const { return firstBin.section (0, count); }
    Vector<int>::Section getPeakBins() const { return peakBin.section (0, count); }
    Vector<int>::Section getLastBins() const { return lastBin.section (0, count); }

    int32_t getMaxPeaks() const { return maxPeaks; }
    int32_t getCount() const { return count; }
    int32_t getBins() const { return bins; }
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
    int32_t halfWidth = 1;
    int32_t bins = 0;
    int32_t maxPeaks = 0;
    int32_t count = 0;
    Vector<int> firstBin;
    Vector<int> peakBin;
    Vector<int> lastBin;
};
