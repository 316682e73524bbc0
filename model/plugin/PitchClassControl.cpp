/*
 * Folds the mapping, root, transposition and microtuning into one offset per absolute pitch class,
 * each active degree's move first brought to the nearest octave by foldShift.
 */
#include "model/plugin/PitchClassControl.h"

#include <cmath>

namespace vantrel::melvane
{
float foldShift (int semitones) noexcept
{
    int s = semitones % 12; // -11..11
    // The % keeps the sign, so 7 becomes -5 and -7 becomes 5, while 6 and -6 stay as they are.
    if (s > 6)
        s -= 12;
    else if (s < -6)
        s += 12;
    return (float) s;
}

PitchClassControl computePitchClassControl (const DegreeMapping& mapping, int root, float transpose,
                                            const std::array<float, 12>& microtuningCents) noexcept
{
    PitchClassControl control;
    root = ((root % 12) + 12) % 12;
    if (! std::isfinite (transpose))
        transpose = 0.0f;

    for (int j = 0; j < 12; ++j)
    {
        const int pc = (j + root) % 12;
        float shift = 0.0f, cents = 0.0f;
        const bool isActive = mapping.isActive (j);
        if (isActive)
        {
            const int t = mapping.getTarget (j);
            // t + root - pc equals t - j modulo 12; for example root 2 and degree 11 (class 1)
            // moving to target 0 gives 1, so +1.
            shift = foldShift (t + root - pc);
            if (t >= 0 && t < 12 && std::isfinite (microtuningCents[(size_t) t]))
                cents = microtuningCents[(size_t) t] / 100.0f;
        }
        control.offsets[(size_t) pc] = shift + transpose + cents;
        control.active[(size_t) pc] = isActive;
    }
    return control;
}
} // namespace vantrel::melvane
