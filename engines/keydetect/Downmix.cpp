/*
 * Averages a block's channels into one buffer: it zeroes the output, sums every channel into it,
 * then scales once by 1 / channels.
 */
#include "engines/keydetect/Downmix.h"

#include "engines/base/VectorKernels.h"

#include <stdexcept>

Downmix::Downmix (int32_t channelCount) : channels (channelCount)
{
    // Refusing counts below 1 keeps the 1 / channels scale finite.
    if (channels < 1)
        throw std::invalid_argument ("iNumberOfChannels");
}

void Downmix::process (const float* const* in, int32_t frames, float* out) const
{
    if (frames <= 0)
        return;
    VectorKernels.zeroFloats (out, frames);
    for (int32_t c = 0; c < channels; ++c)
        VectorKernels.add (out, in[c], frames);
    // With 2 channels, samples 0.4 and 0.6 sum to 1.0 and scale to 0.5.
    VectorKernels.mulScalar (out, 1.0f / static_cast<float> (channels), frames);
}
