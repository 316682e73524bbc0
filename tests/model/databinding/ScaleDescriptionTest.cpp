/*
 * Checks the piecewise-linear mapping between values and positions both ways, with clamping
 * outside the points, a repeated point, no points, and two points at one position.
 */
#include "model/databinding/ScaleDescription.h"

#include <gtest/gtest.h>

#include <limits>

using vantrel::ScaleDescription;

TEST (ScaleDescription, MapsPiecewiseLinearlyBothWays)
{
    // Worked values: 5 lies half way from (0, 0) to (10, 0.5), giving 0.25; 55 lies half way from
    // (10, 0.5) to (100, 1), giving 0.75.
    const ScaleDescription s ({ { 0.0f, 0.0f }, { 10.0f, 0.5f }, { 10.0f, 0.5f }, { 100.0f, 1.0f } }, "ms");
    struct Case { float value, position; };
    const Case toPosition[] = { { -5.0f, 0.0f }, { 5.0f, 0.25f }, { 55.0f, 0.75f }, { 100.0f, 1.0f }, { 500.0f, 1.0f } };
    for (const auto& c : toPosition)
        EXPECT_FLOAT_EQ (s.valueToPosition (c.value), c.position) << c.value;

    const Case toValue[] = { { 0.0f, -1.0f }, { 5.0f, 0.25f }, { 55.0f, 0.75f }, { 100.0f, 2.0f } };
    for (const auto& c : toValue)
        EXPECT_FLOAT_EQ (s.positionToValue (c.position), c.value) << c.position;

    EXPECT_EQ (ScaleDescription ({}, "").positionToValue (0.5f), 0.0f);
    EXPECT_EQ (ScaleDescription ({ { 3.0f, 0.2f }, { 9.0f, 0.2f } }, "").positionToValue (0.2f), 3.0f);
}
