// Normalised value (0..1) to a value of a range and back.
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/ValueConverter.h"

namespace vantrel
{
// convert: normalised (limited to 0..1) to range value; convertBack: range
// value (limited to the range) to normalised (limited to 0..1). Neither snaps
// to the range's interval. A not-a-number input cannot be converted (false),
// so a NaN never crosses between host values and real values.
class NormalisableRangeConverter : public ValueConverter<float, float>
{
public:
    explicit NormalisableRangeConverter (const juce::NormalisableRange<float>& rangeIn)
        : range (rangeIn) {}

    bool convert (const float& from, float& to) override
    {
        return inverted ? toNormalised (from, to) : fromNormalised (from, to);
    }

    bool convertBack (const float& from, float& to) override
    {
        return inverted ? fromNormalised (from, to) : toNormalised (from, to);
    }

    const juce::NormalisableRange<float>& getRange() const { return range; }
    void setInverted (bool shouldBeInverted) { inverted = shouldBeInverted; }
    bool isInverted() const { return inverted; }

private:
    bool fromNormalised (float p, float& out) const { return compat::convertFrom0to1 (range, p, out); }
    bool toNormalised (float v, float& out) const { return compat::convertTo0to1 (range, v, out); }

    juce::NormalisableRange<float> range;
    bool inverted = false;
};
} // namespace vantrel
