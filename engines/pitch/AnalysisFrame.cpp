/*
 * Manages the storage of an analysis frame and its peak list through vtlMalloc and vtlDelete. The
 * spectra are built with placement new and destroyed by hand before their block is freed. init
 * sizes everything for frameSize / 2 + 1 bins. Buffers whose size already matches are cleared
 * instead of reallocated.
 */
#include "engines/pitch/AnalysisFrame.h"

#include "engines/base/VtlAlloc.h"

#include <algorithm>
#include <cstring>
#include <new>

SpectralPeakList::~SpectralPeakList()
{
    release();
}

void SpectralPeakList::reserve (int32_t newCapacity)
{
    newCapacity = std::max<int32_t> (0, newCapacity);
    // The list is emptied even when the capacity is kept, so reserve also works as a reset.
    count = 0;
    if (newCapacity == capacityValue)
        return;

    release();
    if (newCapacity > 0)
    {
        if (newCapacity > INT32_MAX / (int32_t) sizeof (SpectralPeak))
            throw std::bad_alloc();
        data = static_cast<SpectralPeak*> (vtlMalloc ((int32_t) sizeof (SpectralPeak) * newCapacity, 8));
        capacityValue = newCapacity;
    }
}

void SpectralPeakList::release()
{
    vtlDelete (data);
    data = nullptr;
    count = 0;
    capacityValue = 0;
}

SpectralPeak* SpectralPeakList::add()
{
    if (count >= capacityValue)
        return nullptr;
    // Placement new default-constructs the peak in the raw storage at the end of the list.
    SpectralPeak* peak = new (data + count) SpectralPeak();
    ++count;
    return peak;
}

AnalysisFrame::~AnalysisFrame()
{
    releaseSpectra();
}

void AnalysisFrame::releaseSpectra()
{
    // The spectra were made with placement new, so each destructor is run explicitly before the
    // block is freed.
    for (int32_t c = 0; c < spectraCount; ++c)
        spectra[c].~ComplexVector();
    vtlDelete (spectra);
    spectra = nullptr;
    spectraCount = 0;
}

namespace
{
    template <typename T>
    void sizeOrZero (Vector<T>& v, int32_t n)
    {
        // A buffer of matching size is zeroed in place, so a reset allocates nothing; any other
        // size goes to allocate.
        if (v.size() != n)
            v.allocate (n);
        else if (n > 0)
            std::memset (v.data(), 0, sizeof (T) * (size_t) n);
    }
}

void AnalysisFrame::init (int32_t frameSize, int32_t maxPeaks_, int32_t channels_)
{
    frameSize = std::max<int32_t> (0, frameSize);
    channels_ = std::max<int32_t> (0, channels_);
    // For example, a frameSize of 1024 gives 513 bins.
    bins = frameSize / 2 + 1;

    // releaseSpectra sets spectraCount to zero, and the loop below counts it back up as each
    // spectrum is constructed.
    if (channels_ != spectraCount || spectra == nullptr)
    {
        releaseSpectra();
        if (channels_ > 0)
        {
            spectra = static_cast<ComplexVector*> (vtlMalloc ((int32_t) sizeof (ComplexVector) * channels_, 16));
            for (; spectraCount < channels_; ++spectraCount)
                new (spectra + spectraCount) ComplexVector();
        }
    }

    for (int32_t c = 0; c < spectraCount; ++c)
    {
        if (spectra[c].size() == bins)
            spectra[c].zero();
        else
            spectra[c].resize (bins);
    }

    sizeOrZero (magnitude, bins);
    sizeOrZero (envelope, bins);
    sizeOrZero (inverseEnvelope, bins);

    if (binState.size() != bins)
        binState.allocate (bins);
    std::fill (binState.begin(), binState.end(), kStationary);

    maxPeaks = std::max<int32_t> (0, maxPeaks_);
    channels = channels_;
    peakList.reserve (maxPeaks);
    analysisIndex = 0;
    synthesisIndex = 0;
    envelopeValid = false;
}
