#include "editor/TransposeConverter.h"

#include <climits>

namespace vantrel::melvane
{
TransposeConverter::TransposeConverter()
    : numeric ("st", 2, true, INT_MAX)
{
}

bool TransposeConverter::convert (const std::string& text, float& value)
{
    return numeric.convert (text, value);
}

bool TransposeConverter::convertBack (const float& value, std::string& text)
{
    // A negative zero is shown as the zero it is, without a sign.
    const float shown = value == 0.0f ? 0.0f : value;
    std::string number;
    if (! numeric.convertBack (shown, number))
        return false;
    text = number + " st";
    return true;
}
} // namespace vantrel::melvane
