/*
 * Wraps one CResampleBase converter. The constructor checks both rates and the input capacity,
 * then creates a single-channel float instance. `process` refuses a block larger than the capacity
 * or one whose output would not fit, and otherwise converts it in one call. `reset` clears the
 * converter's state.
 */
#include "engines/keydetect/Resample.h"

#include "engines/resample/CResampleBase.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace
{
bool usable (float rate)
{
    return std::isfinite (rate) && rate > 0.0f;
}
} // namespace

Resample::Resample (float inRate, float outRate, int32_t maxIn)
    : inputRate (inRate), outputRate (outRate), maxInputFrames (maxIn)
{
    if (! usable (inputRate))
        throw std::invalid_argument ("fInputSampleRate");
    if (! usable (outputRate))
        throw std::invalid_argument ("fOutputSampleRate");
    if (maxInputFrames <= 0)
        throw std::invalid_argument ("iMaximumNumberOfInputFrames");
    if (CResampleBase::createInstance (&converter, 6, maxInputFrames, 1, CResampleBase::kTypeFloat) != 0)
        throw std::bad_array_new_length();
}

Resample::~Resample()
{
    CResampleBase::destroyInstance (&converter);
}

int32_t Resample::maxOutputFrames() const
{
    // 512 frames from 44100 Hz to 11025 Hz give 128 + 256 = 384.
    return static_cast<int32_t> (static_cast<float> (maxInputFrames) * outputRate / inputRate) + 256;
}

int32_t Resample::process (const Vector<float>& input, Vector<float>& output)
{
    const int32_t frames = input.size();
    if (converter == nullptr || frames > maxInputFrames)
        return 0;
    // The converter's own output count is checked first, so it never writes past output.size().
    if (converter->outputFramesFor (frames, inputRate, outputRate) > output.size())
        return 0;
    return converter->process (input.data(), output.data(), inputRate, outputRate, 1, frames);
}

void Resample::reset()
{
    if (converter != nullptr)
        converter->reset();
}
