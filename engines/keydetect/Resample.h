#pragma once
// Resample: the key detector's mono sample-rate converter (quality 6, float)
// from the host rate to the analysis rate.
//
// Threads and real-time behaviour: the constructor allocates; `process`
// allocates nothing and is real-time safe. One thread at a time.

#include "engines/base/Vector.h"

#include <cstdint>

class CResampleBase;

class Resample
{
public:
    // Throws std::invalid_argument "fInputSampleRate" / "fOutputSampleRate" /
    // "iMaximumNumberOfInputFrames" for a rate that is not a positive finite
    // number or a non-positive frame count, and std::bad_alloc
    // (std::bad_array_new_length) when the converter cannot be created.
    Resample (float inputRate, float outputRate, int32_t maxInputFrames);
    virtual ~Resample();

    Resample (const Resample&) = delete;
    Resample& operator= (const Resample&) = delete;

    // int(maxInputFrames · outputRate / inputRate) + 256: room for the
    // output of one call.
    int32_t maxOutputFrames() const;

    // Converts every input sample (at most maxInputFrames) into output and
    // returns the number of samples written. Input that would not fit the
    // output vector is refused (0).
    int32_t process (const Vector<float>& input, Vector<float>& output);

    void reset();

private:
    float inputRate;
    float outputRate;
    int32_t maxInputFrames;
    CResampleBase* converter = nullptr;
};
