/*
 * Forwards browser, shell and clipboard calls to the framework, and keeps one replaceable pointer
 * that get() prefers over a function-local default instance. set() installs a replacement, or
 * clears it with null, and does not take ownership, so the replacement must outlive every use
 * through get().
 */
#include "uikit/components/PlatformServices.h"

namespace vantrel
{
bool PlatformServices::launchInDefaultBrowser (const juce::URL& url) { return url.launchInDefaultBrowser(); }
bool PlatformServices::openWithDefaultApplication (const juce::File& file) { return file.startAsProcess(); }
void PlatformServices::copyTextToClipboard (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); }
juce::String PlatformServices::getTextFromClipboard() { return juce::SystemClipboard::getTextFromClipboard(); }

namespace
{
PlatformServices*& replacementServices()
{
    static PlatformServices* replacement = nullptr;
    return replacement;
}
} // namespace

PlatformServices& PlatformServices::get()
{
    // The default instance is built on the first call even while a replacement is set.
    static PlatformServices platform;
    auto* r = replacementServices();
    return r != nullptr ? *r : platform;
}

void PlatformServices::set (PlatformServices* replacement) { replacementServices() = replacement; }
} // namespace vantrel
