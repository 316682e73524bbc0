/*
 * Smooths twelve chroma values, read from a shared snapshot, and repaints only the matrix cells
 * whose shown level changed. The constructor turns rise and fall times into smoothing
 * coefficients. Each timer tick copies the snapshot under its lock and rotates each value to a
 * pitch class relative to the input root. update then smooths that value and marks the pitch dirty
 * when its rounded level changes. Dirty pitches are repainted at the cell their mapping targets.
 */
#include "editor/PitchMatrix.h"

#include "model/plugin/MelvanePlugin.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vantrel::melvane
{
PitchMatrix::ChromaRepainter::ChromaRepainter (PitchMatrix& ownerMatrix, ChromaSnapshot& snapshot,
                                               float riseSeconds, float fallSeconds)
    : owner (ownerMatrix),
      source (snapshot),
      rise (coefficientForTime (riseSeconds)),
      fall (coefficientForTime (fallSeconds))
{
}

float PitchMatrix::ChromaRepainter::coefficientForTime (float seconds) noexcept
{
    // A longer time gives a smaller coefficient, so the value moves more slowly. A positive time
    // always gives a coefficient between 0 and 1.
    return 1.0f - std::exp (-2.2f / (seconds * 86.1328125f));
}

double PitchMatrix::ChromaRepainter::levelOf (float v) noexcept
{
    // The square root is rounded to whole steps of levelsPerUnit. Two values that round to the
    // same step count as unchanged.
    return std::floor (std::sqrt ((double) v) * levelsPerUnit + 0.5);
}

void PitchMatrix::ChromaRepainter::timerCallback()
{
    float values[12];
    {
        const juce::ScopedLock sl (source.lock);
        // The copy is taken while holding the lock, so the engine side is blocked only for twelve
        // floats and the smoothing runs unlocked.
        std::copy (std::begin (source.values), std::end (source.values), values);
    }

    const int inputRoot = owner.getInputRoot();
    for (int c = 0; c < 12; ++c)
        update ((((c - inputRoot) % 12) + 12) % 12, values[c]);

    const auto mapping = owner.getMapping();
    for (int i = 0; i < 12; ++i)
    {
        if (! dirty[(size_t) i])
            continue;
        if (mapping.isActive (i))
            owner.repaintCell (i, mapping.getTarget (i));
        // The dirty flag is cleared even when the mapping is inactive, so a pitch whose mapping is
        // off is not repainted later for this change.
        dirty[(size_t) i] = false;
    }
}

void PitchMatrix::ChromaRepainter::update (int p, float x)
{
    if (p < 0 || p >= 12)
        return;

    // Silence for anything that is not a number an engine could measure, and
    // no value beyond the largest float: the smoothed value stays finite, so
    // it always falls back to 0 once the input does.
    const float xs = std::isfinite (x) ? std::min (std::abs (12.0f * x), FLT_MAX) : 0.0f;

    const float a = smoothed[(size_t) p];
    // A rising input approaches xs by the rise fraction. Otherwise the value decays toward 0 by
    // the fall fraction, whatever xs is. Example: a = 1, fall = 0.1 gives 0.9.
    float b = xs > a ? (1.0f - rise) * a + rise * xs
                     : (1.0f - fall) * a;
    if (! std::isfinite (b))
        b = FLT_MAX;

    const double oldLevel = levelOf (a);
    const double newLevel = levelOf (b);
    // A level that rounds to zero snaps the stored value to exactly 0, so the decay comes to rest.
    if (newLevel * newLevel == 0.0)
        b = 0.0f;

    dirty[(size_t) p] = dirty[(size_t) p] || newLevel * newLevel != oldLevel * oldLevel;
    smoothed[(size_t) p] = b;
}
} // namespace vantrel::melvane
