// The shell, browser and clipboard calls of the toolkit, behind one seam that
// tests replace (to record the calls or simulate failures). Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    virtual bool launchInDefaultBrowser (const juce::URL& url);
    // Opens a file with its default application (the shell's default action).
    virtual bool openWithDefaultApplication (const juce::File& file);
    virtual void copyTextToClipboard (const juce::String& text);
    virtual juce::String getTextFromClipboard();

    // The services in use; set() with null restores the platform's own.
    static PlatformServices& get();
    static void set (PlatformServices* replacement);
};
} // namespace vantrel
