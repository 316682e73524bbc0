// The plug-in's default look-and-feel: every font asking for "Roboto" or for
// the framework's default sans-serif family is served by one of the five
// embedded Roboto faces, chosen by the font's style name.
//
// One instance is shared by all processors alive at the same time
// (acquireShared); the last holder to let go deletes it and a later
// processor creates a new one.
//
// Making an instance the framework's default creates the framework's
// Desktop, which on Linux starts a program (gsettings, which writes under
// the user's home): a processor holds the instance from its construction but
// installs it only when its editor is made, so a plug-in loaded without an
// editor starts nothing. Creating, holding and releasing an instance that
// was never installed touches no Desktop.
//
// Threads: acquireShared may be called on any thread (processors are built
// on the host's thread under some clients): it takes a spin lock for the
// look-up. Installing the instance as the framework's default happens on the
// message thread: at once when the caller is on it, else by a posted message
// that holds the instance only weakly. The instance itself is deleted on the
// message thread too (a release elsewhere hands the deletion to a posted
// message). getTypefaceForFont only reads immutable handles and may be
// called from any thread that draws text.
#pragma once

#include "uikit/lookandfeel/RobotoTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel
{
class RobotoTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RobotoTypefaceLookAndFeel();
    ~RobotoTypefaceLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // The live shared instance, or a new one when none is alive.
    static std::shared_ptr<RobotoTypefaceLookAndFeel> acquireShared();

    // Makes the instance the framework's default look-and-feel (see the
    // threading note above).
    static void installAsDefault (const std::shared_ptr<RobotoTypefaceLookAndFeel>& lookAndFeel);

private:
    RobotoTypefaces::Ptr faces;
    juce::Typeface::Ptr thin, light, regular, medium, bold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RobotoTypefaceLookAndFeel)
};
} // namespace vantrel
