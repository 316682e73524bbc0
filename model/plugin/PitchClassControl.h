// Folds the pitch mapping, the root, the transposition and the microtuning
// offsets into one semitone offset and one active flag per pitch class.
//
// Threads: pure functions on values; no allocation, no lock (the audio
// thread calls them every block).
#pragma once

#include "model/plugin/DegreeMapping.h"

#include <array>

namespace vantrel::melvane
{
struct PitchClassControl
{
    std::array<float, 12> offsets {}; // semitones, indexed by absolute pitch class (C = 0)
    std::array<bool, 12> active {};
};

// The signed distance of a move, folded into -6..+6 (the nearest octave;
// exactly half an octave keeps its sign).
float foldShift (int semitones) noexcept;

// root: 0..11 (other values are wrapped); transpose in semitones, unrounded;
// microtuningCents: the offsets of the twelve output degrees in cents (a
// non-finite offset counts as 0). Class (j + root) mod 12 carries the
// transposition, and when degree j is active also its move to its target in
// the nearest octave and the target's microtuning.
PitchClassControl computePitchClassControl (const DegreeMapping& mapping, int root, float transpose,
                                            const std::array<float, 12>& microtuningCents) noexcept;
} // namespace vantrel::melvane
