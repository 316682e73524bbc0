/*
 * Tracks the crossing position between dry (0) and processed (fadeFrames) along with the warm-up
 * frames left, and turns each chunk into a mix answer plus, while moving, one weight per frame.
 */
#include "model/plugin/DryHandover.h"

#include <algorithm>

namespace vantrel::melvane
{
void DryHandover::prepare (int warmUp, int fade) noexcept
{
    warmUpFrames = std::max (0, warmUp);
    // At least 1, so weightAt never divides by zero.
    fadeFrames = std::max (1, fade);
    warmUpLeft = 0;
    position = fadeFrames;
}

void DryHandover::engineReset() noexcept
{
    warmUpLeft = warmUpFrames;
}

float DryHandover::weightAt (int pos) const noexcept
{
    const float x = (float) pos / (float) fadeFrames;
    // The smooth step: x = 0.5 gives 0.5, and x = 0 and 1 give exactly 0 and 1.
    return x * x * (3.0f - 2.0f * x);
}

DryHandover::Mix DryHandover::processedChunk (float* weights, int n) noexcept
{
    return run (weights, n, false);
}

DryHandover::Mix DryHandover::bypassedChunk (float* weights, int n) noexcept
{
    return run (weights, n, true);
}

DryHandover::Mix DryHandover::run (float* weights, int n, bool bypassed) noexcept
{
    if (n <= 0)
        return position == 0 ? Mix::dry : position == fadeFrames ? Mix::processed : Mix::crossfade;

    // Steady for the whole chunk: no weights needed.
    if (bypassed && position == 0)
        return Mix::dry;
    // The whole chunk falls inside the warm-up while already dry, so the warm-up counts down by n
    // without weights.
    if (! bypassed && warmUpLeft >= n && position == 0)
    {
        warmUpLeft -= n;
        return Mix::dry;
    }
    if (! bypassed && warmUpLeft == 0 && position == fadeFrames)
        return Mix::processed;

    for (int j = 0; j < n; ++j)
    {
        // Each frame steps toward dry while bypassed or still warming up, else toward processed,
        // so one chunk can hold the end of the warm-up and the start of the fade-in.
        if (bypassed || warmUpLeft > 0)
        {
            if (! bypassed)
                --warmUpLeft;
            position = std::max (0, position - 1);
        }
        else
        {
            position = std::min (fadeFrames, position + 1);
        }
        weights[j] = weightAt (position);
    }
    return Mix::crossfade;
}
} // namespace vantrel::melvane
