/*
 * Converts between a pitch-class name and its index in pitchClassNames: a linear search for an
 * exact, case-sensitive match one way, a bounds-checked lookup the other.
 */
#include "editor/PitchClassNameConverter.h"

#include "editor/GuiConstants.h"

namespace vantrel::melvane
{
bool PitchClassNameConverter::convert (const std::string& text, int& pitchClass)
{
    for (int i = 0; i < (int) pitchClassNames.size(); ++i)
    {
        if (pitchClassNames[(size_t) i].toStdString() == text)
        {
            pitchClass = i;
            return true;
        }
    }
    return false;
}

bool PitchClassNameConverter::convertBack (const int& pitchClass, std::string& text)
{
    // Any index outside pitchClassNames fails and leaves text untouched.
    if (pitchClass < 0 || pitchClass >= (int) pitchClassNames.size())
        return false;
    text = pitchClassNames[(size_t) pitchClass].toStdString();
    return true;
}
} // namespace vantrel::melvane
