#pragma once
// SimpleChroma: folds a pitch vector into 12 pitch-class bins (C = 0),
// assigning every input bin to the nearest semitone of a tuning frequency.
//
// Threads and real-time behaviour: the constructor allocates; `setTuning`
// and `process` allocate nothing and are real-time safe; `getOutput`
// allocates only when the target does not hold 12 values.

#include "engines/keydetect/CvtlFeatureBase.h"

#include <cstdint>

class SimpleChroma : public CvtlFeatureBase
{
public:
    // frequencies: the centre frequency of every input bin, Hz.
    SimpleChroma (const Vector<float>& frequencies, float tuning);
    ~SimpleChroma() override = default;

    // Maps the bins for a tuning frequency; the map is kept while the
    // tuning stays the same. A tuning that is not a positive finite number
    // is taken as 440 Hz.
    void setTuning (float tuning);

    // chroma = 0, then chroma[class of bin i] += input[i]. 0; 3 (nothing
    // done) when the input holds fewer values than there are bins.
    int process (const Vector<float>& input) override;
    int getOutput (Vector<float>& target) override;

    int32_t getPitchClass (int32_t bin) const { return binMap[bin]; }
    int32_t getInputBins() const { return inputBins; }

private:
    Vector<float> frequencies;
    Vector<int> binMap;
    Vector<float> chroma;
    int32_t numClasses = 12;
    int32_t inputBins = 0;
    float mappedTuning = 0.0f;   // the tuning binMap was built for; 0 before the first
};
