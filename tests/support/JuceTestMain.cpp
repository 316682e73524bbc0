// Test entry point for programs that use the framework: the test thread is
// the message thread, and a missing window manager does not end the run.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

static int ignoreXError (Display*, XErrorEvent*) { return 0; }

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int result = RUN_ALL_TESTS();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return result;
}
