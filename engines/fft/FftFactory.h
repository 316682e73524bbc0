/*
 * Template bodies shared by every level's create and destroy entry points: create validates,
 * constructs and initialises an engine of the given class, and destroy deletes only an engine
 * whose dynamic type is exactly that class.
 */
#pragma once

#include "engines/base/FftSlots.h"
#include "engines/fft/CvtlfFFT_If.h"

#include <typeinfo>

// Shared body of the per-level createFft / destroyFft functions.
namespace fftfactory
{
    template <class FftClass>
    int32_t create (CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType)
    {
        if (out == nullptr)
            return kVtlInvalidArgument;
        *out = nullptr;
        if (! CvtlfFFT_If::validArguments (frameSize, zeroPadFactor, windowType))
            return kVtlInvalidArgument;

        auto* fft = new FftClass (frameSize, zeroPadFactor, windowType);
        try
        {
            fft->init();
        }
        catch (...)
        {
            // An exception from init frees the half-built engine and propagates, leaving *out
            // null.
            delete fft;
            throw;
        }
        *out = fft;
        return kVtlNoError;
    }

    template <class FftClass>
    int32_t destroy (CvtlfFFT_If** p)
    {
        if (p == nullptr || *p == nullptr || typeid (**p) != typeid (FftClass))
            return kVtlInvalidArgument;
        delete *p;
        *p = nullptr;
        return kVtlNoError;
    }
}
