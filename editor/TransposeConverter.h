// Text of the transposition in semitones ("+2.00 st", "-1.00 st", "0.00 st")
// and back. Holds no shared state: safe on any thread for distinct objects.
#pragma once

#include "model/databinding/StringConverter.h"

#include <string>

namespace vantrel::melvane
{
struct TransposeConverter : public ValueConverter<std::string, float>
{
    TransposeConverter();

    // Reads a number from the start of the text; what follows it (" st") is
    // ignored. Fails when the text does not start with a number.
    bool convert (const std::string& text, float& value) override;
    // Two decimals, a "+" before positive values, then " st".
    bool convertBack (const float& value, std::string& text) override;

private:
    NumericStringConverter<float> numeric;
};
} // namespace vantrel::melvane
