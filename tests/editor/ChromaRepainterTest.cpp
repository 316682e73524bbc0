#include "PitchMatrixFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace vantrel::melvane;
using testsupport::makeMatrix;
using testsupport::MatrixParts;

namespace
{
constexpr float levelStep = 1.0f / 36.0f;   // the smoothed value of level 1

class ChromaRepainterTest : public ::testing::Test
{
protected:
    MatrixParts parts;
    std::unique_ptr<testsupport::RecordingPitchMatrix> matrix = makeMatrix (parts);
    PitchMatrix::ChromaRepainter& repainter = matrix->getChromaRepainter();

    // One timer tick with pitch class c at value x and every other class at 0.
    void tick (int c, float x)
    {
        {
            const juce::ScopedLock sl (parts.chroma.lock);
            std::fill (std::begin (parts.chroma.values), std::end (parts.chroma.values), 0.0f);
            parts.chroma.values[c] = x;
        }
        repainter.timerCallback();
    }

    float slot (int p) const { return repainter.getSmoothed()[(size_t) p]; }

    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

TEST_F (ChromaRepainterTest, RisesTowardsTheInputFallsGeometricallyAndSnapsToZero)
{
    EXPECT_FLOAT_EQ (repainter.getRiseCoefficient(), 0.22540849f);
    EXPECT_FLOAT_EQ (repainter.getFallCoefficient(), 0.57318234f);
    const float rise = repainter.getRiseCoefficient();

    // A constant input (x' = |12 x| = 0.6) is approached from below by the
    // rise coefficient of the remaining distance each tick, never passed.
    const float target = 0.6f;
    float previous = 0.0f;
    for (int k = 0; k < 60; ++k)
    {
        tick (0, -0.05f);
        const float expected = (1.0f - rise) * previous + rise * target;
        EXPECT_NEAR (slot (0), expected, 1e-6f) << k;
        EXPECT_LE (slot (0), target);
        previous = slot (0);
    }
    EXPECT_NEAR (slot (0), target, 1e-5f);

    // Below the smoothed value the input is ignored: the value falls by the
    // factor 0.42681766 per tick, towards 0, until it passes under the input.
    const float low = 0.12f;   // x' of input 0.01
    for (int k = 0; previous * 0.42681766f > low; ++k)
    {
        tick (0, 0.01f);
        EXPECT_NEAR (slot (0), previous * 0.42681766f, 1e-6f) << k;
        previous = slot (0);
    }

    // Once silent, it falls to exactly 0 when it drops below level 1.
    while (previous > 0.0f)
    {
        tick (0, 0.0f);
        const float fallen = previous * 0.42681766f;
        EXPECT_FLOAT_EQ (slot (0), fallen < levelStep ? 0.0f : fallen);
        previous = slot (0);
    }

    // From 0, an input whose first step stays below level 1 leaves 0 (the
    // threshold is levelStep / rise = 0.1232...); one just above it does not.
    tick (1, 0.0102f);   // x' = 0.1224
    EXPECT_EQ (slot (1), 0.0f);
    tick (2, 0.0104f);   // x' = 0.1248
    EXPECT_GT (slot (2), levelStep);
}

TEST_F (ChromaRepainterTest, NonFiniteValuesCountAsSilenceAndNeverStickACell)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { std::nanf (""), inf, -inf })
    {
        SCOPED_TRACE (bad);
        for (int k = 0; k < 10; ++k)
            tick (3, 0.05f);
        ASSERT_GT (slot (3), 0.5f);
        const float before = slot (3);
        tick (3, bad);
        EXPECT_FLOAT_EQ (slot (3), before * 0.42681766f);   // falls as in silence
        for (int k = 0; k < 20; ++k)
            tick (3, bad);
        EXPECT_EQ (slot (3), 0.0f);

        tick (3, 0.05f);   // and follows finite input again at once
        EXPECT_GT (slot (3), 0.0f);
        for (int k = 0; k < 20; ++k)
            tick (3, 0.0f);
    }

    // The largest finite input keeps the value finite, and it still falls
    // back to 0 (no out-of-range integer level on the way).
    for (int k = 0; k < 5; ++k)
        tick (4, FLT_MAX);
    EXPECT_TRUE (std::isfinite (slot (4)));
    EXPECT_GT (slot (4), 1e30f);
    for (int k = 0; k < 400 && slot (4) > 0.0f; ++k)
        tick (4, 0.0f);
    EXPECT_EQ (slot (4), 0.0f);
}

TEST_F (ChromaRepainterTest, InputRootRotatesWhichSlotEachPitchClassFeeds)
{
    struct Row { int inputRoot, pitchClass, slot; };
    const Row rows[] = { { 0, 5, 5 }, { 3, 5, 2 }, { 3, 1, 10 }, { 11, 0, 1 }, { 7, 7, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "root " << row.inputRoot << ", class " << row.pitchClass);
        matrix->setInputRoot (row.inputRoot);
        for (int k = 0; k < 40; ++k)   // everything silent first
            tick (0, 0.0f);
        tick (row.pitchClass, 0.05f);
        for (int p = 0; p < 12; ++p)
            EXPECT_EQ (slot (p) > 0.0f, p == row.slot) << p;
    }

    // A new root leaves the slots as they are until the next tick moves them.
    const auto before = repainter.getSmoothed();
    matrix->setInputRoot (2);
    EXPECT_EQ (repainter.getSmoothed(), before);
}

TEST_F (ChromaRepainterTest, RepaintsLitCellsOnlyWhenTheirLevelChanges)
{
    auto mapping = parts.manager.getMapping();
    mapping.setTarget (2, 6);
    mapping.setActive (5, false);
    parts.manager.setMapping (mapping);
    matrix->takeRepainted();

    tick (2, 0.05f);   // level 0 -> 1: the lit cell of degree 2
    EXPECT_EQ (matrix->takeRepainted(), std::vector<juce::String> { "cell 2|6" });
    EXPECT_FALSE (repainter.isDirty (2));

    int repaints = 0, ticks = 0;
    for (; ticks < 30; ++ticks)
    {
        tick (2, 0.05f);   // converging on 0.6: one more step, to level 2
        repaints += (int) matrix->takeRepainted().size();
    }
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (matrix->takeRepainted().size(), 0u);

    tick (5, 0.05f);   // an inactive degree: nothing, and its flag is cleared
    EXPECT_TRUE (matrix->takeRepainted().empty());
    EXPECT_FALSE (repainter.isDirty (5));

    // The timer itself drives the same path.
    {
        const juce::ScopedLock sl (parts.chroma.lock);
        std::fill (std::begin (parts.chroma.values), std::end (parts.chroma.values), 0.0f);
        parts.chroma.values[7] = 1.0f;
    }
    repainter.start();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return slot (7) > 0.0f; }));
    repainter.stopTimer();
    const auto names = matrix->takeRepainted();
    EXPECT_NE (std::find (names.begin(), names.end(), "cell 7|7"), names.end());
}
