#pragma once

#include "engines/base/ComplexVector.h"
#include "engines/base/Vector.h"
#include "engines/pitch/SpectralPeak.h"

#include <cstdint>

// The ordered list of spectral peaks of one frame, with a fixed capacity set
// by AnalysisFrame::init. Adding beyond the capacity is refused (null); the
// analysis never finds more peaks than the capacity.
class SpectralPeakList
{
public:
    SpectralPeakList() = default;
    ~SpectralPeakList();

    SpectralPeakList (const SpectralPeakList&) = delete;
    SpectralPeakList& operator= (const SpectralPeakList&) = delete;

    // Storage for capacity peaks (kept when the capacity is unchanged); the
    // list is left empty. Throws std::bad_alloc.
    void reserve (int32_t capacity);
    void release();

    // Appends a default peak and returns it; null when the list is full.
    SpectralPeak* add();
    void clear() { count = 0; }

    int32_t size() const { return count; }
    int32_t capacity() const { return capacityValue; }
    bool empty() const { return count == 0; }

    SpectralPeak& operator[] (int32_t i) { return data[i]; }
    const SpectralPeak& operator[] (int32_t i) const { return data[i]; }
    SpectralPeak* begin() { return data; }
    SpectralPeak* end() { return data + count; }
    const SpectralPeak* begin() const { return data; }
    const SpectralPeak* end() const { return data + count; }

private:
    SpectralPeak* data = nullptr;
    int32_t count = 0;
    int32_t capacityValue = 0;
};

// One analysis frame of the pitch-correction engine: the spectra of every
// channel, the magnitude of channel 0, the spectral envelope (warped) and its
// reciprocal (unwarped), the history positions the analysis and synthesis
// gave it, its spectral peaks and the transient state of every bin.
// Frames belong to the engine's frame pool and pass from the analysis to the
// synthesis by pointer.
//
// Threads: no lock. `init` allocates (engine initialisation only, never on
// the audio thread; it throws std::bad_alloc); re-initialising with the same
// sizes reuses the storage. Everything else is real-time safe.
class AnalysisFrame
{
public:
    // Transient states of a bin (the same values as SpectralPeak kinds).
    static constexpr int32_t kStationary = SpectralPeak::kStationary;
    static constexpr int32_t kTransient = SpectralPeak::kTransient;
    static constexpr int32_t kPostTransient = SpectralPeak::kPostTransient;

    AnalysisFrame() = default;
    ~AnalysisFrame();

    AnalysisFrame (const AnalysisFrame&) = delete;
    AnalysisFrame& operator= (const AnalysisFrame&) = delete;

    // Sizes the frame for bins = frameSize / 2 + 1: one spectrum per channel
    // (created anew when the channel count changed), magnitude, envelope and
    // inverseEnvelope zeroed, every bin state stationary, room for maxPeaks
    // peaks with the list empty, both indices 0, envelope not valid.
    // Negative arguments count as 0.
    void init (int32_t frameSize, int32_t maxPeaks, int32_t channels);

    ComplexVector& spectrum (int32_t channel) { return spectra[channel]; }
    const ComplexVector& spectrum (int32_t channel) const { return spectra[channel]; }

    SpectralPeak* addPeak() { return peakList.add(); }
    SpectralPeakList& peaks() { return peakList; }
    const SpectralPeakList& peaks() const { return peakList; }
    void clearPeaks() { peakList.clear(); }

    int32_t getAnalysisIndex() const { return analysisIndex; }
    void setAnalysisIndex (int32_t index) { analysisIndex = index; }
    int32_t getSynthesisIndex() const { return synthesisIndex; }
    void setSynthesisIndex (int32_t index) { synthesisIndex = index; }

    int32_t getBins() const { return bins; }
    int32_t getMaxPeaks() const { return maxPeaks; }
    int32_t getChannels() const { return channels; }

    Vector<float> magnitude;       // |spectrum| of channel 0, before the phase ramp
    Vector<float> envelope;        // warped spectral envelope
    Vector<float> inverseEnvelope; // 1 / envelope before warping
    bool envelopeValid = false;    // both envelope vectors hold this frame's values
    Vector<int> binState;          // transient state of every bin

private:
    void releaseSpectra();

    ComplexVector* spectra = nullptr; // channels entries
    int32_t spectraCount = 0;
    int32_t analysisIndex = 0;
    int32_t synthesisIndex = 0;
    int32_t bins = 0;
    int32_t maxPeaks = 0;
    int32_t channels = 0;
    SpectralPeakList peakList;
};
