// Shared helpers of the editor tests: rendering a component into an image
// and driving real mouse clicks through a desktop window.
#pragma once

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
inline juce::Image renderComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// A desktop window hosting the components under test.
struct Window : juce::Component
{
    Window (int w = 300, int h = 200)
    {
        setSize (w, h);
        addToDesktop (0);
        setVisible (true);
        testsupport::settleMessageThread();
    }

    ~Window() override
    {
        removeFromDesktop();
    }

    // A click at the centre of a component of this window, as the window
    // system would deliver it; handled when this returns.
    static void clickOn (juce::Component& target)
    {
        auto* top = target.getTopLevelComponent();
        auto* peer = top != nullptr ? top->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        const auto position = top->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, 0.0f, ++time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, ++time);
        testsupport::settleMessageThread();
    }

    // Two clicks at a point of a child, as the window system would deliver
    // them, so that the child and all its mouse listeners see a double-click.
    void doubleClick (juce::Component& target, juce::Point<int> local, bool shift)
    {
        auto* peer = getPeer();
        if (peer == nullptr)
            return;
        const auto position = getLocalPoint (&target, local).toFloat();
        const auto held = shift ? juce::ModifierKeys::shiftModifier : 0;
        auto time = juce::Time::currentTimeMillis();
        // Keyboard modifiers of mouse events come from the global state.
        const auto previousModifiers = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (held);
        for (int click = 0; click < 2; ++click)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                    juce::ModifierKeys (held | juce::ModifierKeys::leftButtonModifier),
                                    juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys (held),
                                    juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
        }
        // Move away so that the next double-click starts afresh.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { -50.0f, -50.0f }, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 1000);
        juce::ModifierKeys::currentModifiers = previousModifiers;
        testsupport::settleMessageThread();
    }
};
} // namespace editortest
