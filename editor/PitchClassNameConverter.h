// A pitch class 0..11 to its name ("C" .. "B") and back. Holds no state:
// safe on any thread.
#pragma once

#include "model/databinding/ValueConverter.h"

#include <string>

namespace vantrel::melvane
{
struct PitchClassNameConverter : public ValueConverter<std::string, int>
{
    // The index of the name that equals the text exactly (case-sensitive);
    // fails for any other text.
    bool convert (const std::string& text, int& pitchClass) override;
    // Fails outside 0..11.
    bool convertBack (const int& pitchClass, std::string& text) override;
};
} // namespace vantrel::melvane
