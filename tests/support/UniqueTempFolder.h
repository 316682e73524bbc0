// A new, empty folder in the system's temporary folder, made atomically so
// that test programs running side by side never share one.
#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace testsupport
{
inline juce::File createUniqueTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    base.createDirectory();
    const auto pattern = base.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back (0);
    if (mkdtemp (path.data()) == nullptr)
        return base.getNonexistentChildFile (prefix, "");
    return juce::File (juce::String (path.data()));
}
} // namespace testsupport
