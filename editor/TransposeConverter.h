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

    // Reads the number by the one rule for typed numbers, its unit ("st")
    // allowed after it; fails for any other text ("1,234.5", "abc", "2 Hz"),
    // which is never cut to the number at its start.
    bool convert (const std::string& text, float& value) override;
    // Two decimals, a "+" before positive values, then " st".
    bool convertBack (const float& value, std::string& text) override;

private:
    NumericStringConverter<float> numeric;
};
} // namespace vantrel::melvane
