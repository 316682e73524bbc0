#pragma once
// CvtlFeatureBase: the small interface shared by the key detector's feature
// extractors (IterativeHSS, SimpleChroma). An extractor overrides `process`
// and `getOutput`; every other operation reports kNotProvided (or succeeds
// doing nothing).
//
// Threads: see the extractor classes.

#include "engines/base/Vector.h"

#include <cstdint>

class CvtlFeatureBase
{
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 3;
    static constexpr int kNotProvided = 6;

    virtual ~CvtlFeatureBase() = default;

    virtual int prepare() { return kNotProvided; }
    virtual int setOption (int /*id*/, float /*value*/) { return kNotProvided; }
    virtual int process (const Vector<float>& /*input*/) { return kNotProvided; }
    virtual int flush() { return kNotProvided; }
    virtual int reset() { return kOk; }
    virtual int getOutput (Vector<float>& /*target*/) { return kOk; }
    virtual int getLatency() { return 0; }

protected:
    CvtlFeatureBase() = default;
};
