/*
 * Tests computePitchClassControl, which turns a degree mapping, an input root, a transposition in
 * semitones and per-class cents into a per-pitch-class offset and active flag. Each degree's move
 * to its target is folded to at most six semitones either way, the transposition is added, and so
 * are the target's cents as hundredths of a semitone.
 */
#include "model/plugin/PitchClassControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel::melvane;

namespace
{
// Starts from a default mapping and redirects one degree, so every other degree keeps its default
// target.
DegreeMapping mappingWith (int degree, int target)
{
    DegreeMapping m;
    m.setTarget (degree, target);
    return m;
}
} // namespace

TEST (PitchClassControl, FoldsEveryMoveIntoTheNearestOctave)
{
    struct Case { int root, degree, target; float shift; };
    const Case cases[] = {
        { 0, 11, 0, 1.0f },    // -11 wraps up to the next C
        { 7, 5, 11, 6.0f },    // 18 folds to +6
        { 11, 1, 11, -2.0f },  // 22 must fold to -2, not +10
        { 11, 0, 11, -1.0f },  // 11 + 11 - 11
        { 10, 3, 9, 6.0f },    // 9 + 10 - 1 = 18
        { 0, 6, 0, -6.0f },    // exactly half an octave down keeps its sign
        { 0, 0, 6, 6.0f },
        { 5, 4, 4, 0.0f },
        { 9, 11, 0, 1.0f },    // pc 8, 0 + 9 - 8
        { 3, 2, 10, -4.0f },   // pc 5, 10 + 3 - 5 = 8
    };
    const std::array<float, 12> noCents {};
    for (const auto& c : cases)
    {
        const auto control = computePitchClassControl (mappingWith (c.degree, c.target), c.root, 0.0f, noCents);
        // Offsets are indexed by the sounding pitch class, not the degree: root 7 and degree 5
        // give class 0.
        const int pc = (c.degree + c.root) % 12;
        EXPECT_FLOAT_EQ (control.offsets[(size_t) pc], c.shift)
            << "root " << c.root << " degree " << c.degree << " target " << c.target;
        EXPECT_TRUE (control.active[(size_t) pc]);
    }
}

TEST (PitchClassControl, IdentityCarriesTranspositionAndOwnMicrotuning)
{
    std::array<float, 12> cents {};
    for (int i = 0; i < 12; ++i)
        cents[(size_t) i] = (float) (i * 2);
    const auto control = computePitchClassControl (DegreeMapping(), 0, 2.5f, cents);
    for (int pc = 0; pc < 12; ++pc)
    {
        // Cents count as hundredths of a semitone: class 5 has 10 cents, so 2.5 + 0.10.
        EXPECT_FLOAT_EQ (control.offsets[(size_t) pc], 2.5f + (float) pc * 0.02f) << pc;
        EXPECT_TRUE (control.active[(size_t) pc]);
    }
}

TEST (PitchClassControl, TargetMicrotuningAndInactiveDegrees)
{
    std::array<float, 12> cents {};
    cents[4] = -14.0f;
    const int root = 3;
    auto m = mappingWith (2, 4);
    m.setActive (7, false);
    cents[7] = 30.0f; // belongs to target 7, which no active degree reaches
    const auto control = computePitchClassControl (m, root, -1.0f, cents);

    // The move from degree 2 to 4 is 2, the transposition adds -1, and target 4's -14 cents add
    // -0.14.
    EXPECT_NEAR (control.offsets[(2 + root) % 12], 2.0f - 1.0f - 0.14f, 1e-6f);
    EXPECT_FLOAT_EQ (control.offsets[(7 + root) % 12], -1.0f); // transposition alone
    EXPECT_FALSE (control.active[(7 + root) % 12]);
}

TEST (PitchClassControl, BadInputsStayFinite)
{
    std::array<float, 12> cents {};
    cents[0] = std::numeric_limits<float>::quiet_NaN();
    const auto control = computePitchClassControl (DegreeMapping(), -13, std::numeric_limits<float>::infinity(), cents);
    for (float v : control.offsets)
        EXPECT_TRUE (std::isfinite (v));
    // The infinite transposition and the NaN cents add nothing here, so the expected value is 0.
    EXPECT_FLOAT_EQ (control.offsets[11], 0.0f); // root -13 wraps to 11; degree 0 is class 11
}
