/*
 * Checks the validators: MinMaxValidation in modes 0, 1 and 2, its refusal of NaN and its describe
 * text, DefaultValidation accepting anything, and AllowedValuesValidation accepting listed values
 * and proposing the nearest. Each case pairs an input with the expected ValidationResult, compared
 * whole.
 */
#include "model/databinding/Validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vantrel::AllowedValuesValidation;
using vantrel::DefaultValidation;
using vantrel::MinMaxValidation;
using vantrel::ValidationResult;

namespace
{
// In the cases below an expected result reads as valid, whether a value is proposed, and the
// proposed value.
template <typename T>
struct RangeCase
{
    T value;
    ValidationResult<T> expected;
};
} // namespace

TEST (MinMaxValidation, ClampingFloatRangeProposesNearerBound)
{
    const MinMaxValidation<float> transpose (-24.0f, 24.0f, 1);
    // Mode 1 proposes the nearer bound: 24.5 gives 24, -30 gives -24, and infinity gives 24.
    const RangeCase<float> cases[] = {
        { 24.0f, { true, false, 0.0f } },
        { -24.0f, { true, false, 0.0f } },
        { 0.0f, { true, false, 0.0f } },
        { 24.5f, { false, true, 24.0f } },
        { -30.0f, { false, true, -24.0f } },
        { std::numeric_limits<float>::infinity(), { false, true, 24.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transpose.validate (c.value), c.expected) << c.value;
}

TEST (MinMaxValidation, WrappingIntRangeProposesOppositeBoundNotModulo)
{
    // Mode 2 proposes the opposite bound: above 11 gives 0 and below 0 gives 11, so 100 proposes 0
    // rather than 100 mod 12 = 4.
    const MinMaxValidation<int> root (0, 11, 2);
    const RangeCase<int> cases[] = {
        { 0, { true, false, 0 } },  { 11, { true, false, 0 } },   { 12, { false, true, 0 } },
        { -1, { false, true, 11 } }, { 100, { false, true, 0 } }, { -5, { false, true, 11 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (root.validate (c.value), c.expected) << c.value;
}

TEST (MinMaxValidation, ModeZeroRejectsWithoutProposal)
{
    const MinMaxValidation<int> v (0, 11, 0);
    // Mode 0 refuses values past either bound and proposes nothing.
    EXPECT_EQ (v.validate (12), ValidationResult<int>::rejected());
    EXPECT_EQ (v.validate (-1), ValidationResult<int>::rejected());
}

TEST (MinMaxValidation, NotANumberIsRefusedWithoutProposal)
{
    // A NaN in a binding would reach the audio path.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int mode : { 0, 1, 2 })
        EXPECT_EQ (MinMaxValidation<float> (-24.0f, 24.0f, mode).validate (nan), ValidationResult<float>::rejected())
            << "mode " << mode;
}

TEST (MinMaxValidation, DescribesBoundsWithThreeDecimalsForFloatsOnly)
{
    EXPECT_EQ (MinMaxValidation<float> (-24.0f, 24.0f, 1).describe(), "min -24.000, max 24.000");
    EXPECT_EQ (MinMaxValidation<int> (0, 11, 2).describe(), "min 0, max 11");
}

TEST (DefaultValidation, AcceptsEverything)
{
    EXPECT_EQ (DefaultValidation<float>().validate (std::numeric_limits<float>::quiet_NaN()),
               ValidationResult<float>::accepted());
    EXPECT_EQ (DefaultValidation<int>().validate (-7), ValidationResult<int>::accepted());
    EXPECT_EQ (DefaultValidation<bool>().describe(), "");
}

TEST (AllowedValuesValidation, AcceptsListedValuesAndProposesNearestOther)
{
    // Outside the listed values the nearest one is proposed: 0 gives 1 and 7 gives 6.
    const AllowedValuesValidation quantise ({ { 1, "+/- 1 st" }, { 2, "+/- 2 st" }, { 3, "+/- 3 st" },
                                              { 4, "+/- 4 st" }, { 5, "+/- 5 st" }, { 6, "+/- 6 st" } });
    for (int v = 1; v <= 6; ++v)
        EXPECT_TRUE (quantise.validate (v).valid) << v;
    EXPECT_EQ (quantise.validate (0), ValidationResult<int>::rejectedWith (1));
    EXPECT_EQ (quantise.validate (7), ValidationResult<int>::rejectedWith (6));
    ASSERT_EQ (quantise.getAllowedValues().size(), 6u);
    EXPECT_EQ (quantise.getAllowedValues()[2].second, "+/- 3 st");

    const AllowedValuesValidation empty ({});
    // With nothing listed every value is refused, with 0 proposed.
    EXPECT_EQ (empty.validate (4), ValidationResult<int>::rejectedWith (0));
}
