// Points the user's home (and so the application-data folder) at a fresh
// temporary folder while the object lives.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include "support/UniqueTempFolder.h"

namespace testsupport
{
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (createUniqueTempFolder ("melvane-home"))
    {
        folder.createDirectory();
        if (const char* h = std::getenv ("HOME"))
            oldHome = h;
        if (const char* x = std::getenv ("XDG_CONFIG_HOME"))
            oldXdg = x;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        if (oldXdg.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", oldXdg.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;

private:
    juce::String oldHome, oldXdg;
};
} // namespace testsupport
