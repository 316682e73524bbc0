#pragma once
// TuningFrequencyEstimation: estimates the concert pitch (the frequency the
// material's A4 sits at) from a pitch vector with B bins per semitone: the
// phase of the vector's component that repeats every B bins tells how far
// its energy sits from the 440 Hz grid. The estimate lies within half a
// semitone of 440 Hz.
//
// Threads and real-time behaviour: the constructor allocates; `estimate`
// allocates nothing, does not change the object and is real-time safe.

#include "engines/base/ComplexVector.h"
#include "engines/base/Vector.h"

#include <cstdint>

class TuningFrequencyEstimation
{
public:
    TuningFrequencyEstimation (float lowestFrequency, int32_t binsPerSemitone, int32_t numBins);
    virtual ~TuningFrequencyEstimation() = default;

    // The tuning frequency in Hz. A pitch vector without a usable phase
    // (all zero, or holding non-finite values) gives 440 Hz.
    float estimate (const Vector<float>& pitch) const;

    float getReferencePhase() const { return referencePhase; }

private:
    float lowestFrequency;
    int32_t binsPerSemitone;
    int32_t numBins;
    float referencePhase = 0.0f;
    ComplexVector exponentials;
};
