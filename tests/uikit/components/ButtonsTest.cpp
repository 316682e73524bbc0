/*
 * Tests for the button components and the page switcher. Each test builds a component on its own,
 * drives it by direct calls or by clicks that arrive as messages, and lets settleMessageThread run
 * those messages before checking anything. The checks cover state, bounds, drawn pixels and
 * listener callbacks. paintCalls and lastDown are file-scope values written by recordPaint and
 * read only by the ToggleButton test, which resets the count before it paints.
 */
#include "uikit/components/CyclingTextButton.h"
#include "uikit/components/MultiStateButton.h"
#include "uikit/components/PageSwitcher.h"
#include "uikit/components/ScaledSvgImageButton.h"
#include "uikit/components/TextToggleButtonPainter.h"
#include "uikit/components/ToggleButton.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
// Re-declares placeImage as public so the test can call it as a static and compare the plain SVG
// button's placement with the scaled one.
struct PlacementProbe : SvgImageButton
{
    using SvgImageButton::placeImage;
};

// Builds a single mouse-up at (1, 1) inside c, with c as both event and originating component and
// the current time for both times; mods lets a test send a shift-click.
juce::MouseEvent mouseUpEvent (juce::Component& c, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, { 1.0f, 1.0f }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { 1.0f, 1.0f },
                             now, 1, false);
}
} // namespace

TEST (ScaledSvgImageButton, ScaledBoundsAndPlacement)
{
    // Scaling grows the rectangle around its centre: {0, 0, 20, 10} at 2 becomes 40 by 20, and to
    // keep the centre at (10, 5) its origin moves to (-10, -5). A negative scale gives zero width.
    EXPECT_EQ (ScaledSvgImageButton::scaleBounds ({ 0, 0, 20, 10 }, 2.0f), juce::Rectangle<float> (-10, -5, 40, 20));
    EXPECT_EQ (ScaledSvgImageButton::scaleBounds ({ 3, 4, 20, 10 }, 1.0f), juce::Rectangle<float> (3, 4, 20, 10));
    EXPECT_EQ (ScaledSvgImageButton::scaleBounds ({ 0, 0, 20, 10 }, -1.0f).getWidth(), 0.0f);

    // Scale 1 places exactly as the plain SVG button.
    const juce::Rectangle<float> n (2, 3, 10, 6);
    // At scale 1 each of these values, 0 included, must give the same rectangle as placeImage; the
    // streamed j names the value that differs.
    for (int j : { 9, 10, 17, 18, 33, 34, 36, 0 })
        EXPECT_EQ (ScaledSvgImageButton::placeScaledImage (n, 1.0f, j, 2.0f, 40.0f, 20.0f),
                   PlacementProbe::placeImage (n, j, 2.0f, 40.0f, 20.0f)) << j;

    // Corners align the natural image; the larger drawing grows around it.
    EXPECT_EQ (ScaledSvgImageButton::placeScaledImage ({ 0, 0, 10, 6 }, 2.0f, 9, 2.0f, 40.0f, 20.0f),
               juce::Rectangle<float> (-3, -1, 20, 12));
    // Centred: the scaled drawing itself is centred.
    EXPECT_EQ (ScaledSvgImageButton::placeScaledImage ({ 0, 0, 10, 6 }, 2.0f, 36, 2.0f, 40.0f, 20.0f),
               juce::Rectangle<float> (10, 4, 20, 12));
}

TEST (TextToggleButton, DisabledTextIsDrawnAtThirtyPercentAlpha)
{
    // Draws "ON"/"OFF" for a white-text toggle into a transparent 80 by 30 image and returns the
    // highest alpha found 6 pixels in from each edge.
    const auto maxTextAlpha = [] (bool enabled)
    {
        juce::ToggleButton button;
        button.setBounds (0, 0, 80, 30);
        button.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        button.setEnabled (enabled);
        DrawHelpers helpers;
        juce::Image image (juce::Image::ARGB, 80, 30, true);
        {
            juce::Graphics g (image);
            drawTextToggleButton (helpers, "ON", "OFF", g, button, false);
        }
        int best = 0;
        for (int y = 6; y < 24; ++y)
            for (int x = 6; x < 74; ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };
    EXPECT_EQ (maxTextAlpha (true), 255);
    // Thirty percent of 255 is 76.5, so 77 is allowed to be off by one.
    EXPECT_NEAR (maxTextAlpha (false), 77, 1);
}

TEST (PageSwitcher, ShowsOnePageInTheContentSection)
{
    // Held only by raw pointer: addPage with true hands it to the switcher, and the SafePointer
    // turns null once the switcher deletes it.
    auto* owned = new juce::Component ("owned");
    juce::Component::SafePointer<juce::Component> ownedWatch (owned);
    juce::Component shared ("shared");
    {
        PageSwitcher switcher;
        switcher.addPage (PageSwitcher::createTabButton(), owned, true);
        switcher.addPage (PageSwitcher::createTabButton(), &shared, false);
        ASSERT_NE (switcher.getContentSection(), nullptr);
        // A tab button from createTabButton has no name of its own.
        EXPECT_TRUE (switcher.getKey (0)->getName().isEmpty());

        switcher.showPage (1);
        EXPECT_EQ (switcher.getCurrentPage(), 1);
        EXPECT_EQ (switcher.getContentSection()->getComponent(), &shared);

        // Only indexes 0 and 1 exist, so 2 and -1 must both leave page 1 showing.
        switcher.showPage (2);
        switcher.showPage (-1);
        EXPECT_EQ (switcher.getCurrentPage(), 1) << "out of range: unchanged";

        // showPageOf maps a tab button back to the index of its page.
        switcher.showPageOf (switcher.getKey (0));
        EXPECT_EQ (switcher.getCurrentPage(), 0);
        EXPECT_EQ (switcher.getContentSection()->getComponent(), owned);
    }
    EXPECT_EQ (ownedWatch.getComponent(), nullptr) << "owned page deleted";
    EXPECT_EQ (shared.getName(), "shared");
}

namespace
{
// Written by recordPaint, the paint function the ToggleButton is given.
int paintCalls = 0;
bool lastDown = false;
void recordPaint (juce::Graphics&, juce::Button&, juce::Button&, bool down)
{
    ++paintCalls;
    lastDown = down;
}
} // namespace

TEST (ToggleButton, TextsTravelAsPropertiesAndClicksDoNotToggle)
{
    Components::ToggleButton button (recordPaint, "On", "Off");
    EXPECT_EQ (button.getName(), "On");
    EXPECT_EQ (button.getProperties()["vtl::OnTextId"].toString(), "On");
    EXPECT_EQ (button.getProperties()["vtl::OffTextId"].toString(), "Off");
    EXPECT_TRUE (button.isToggleable());

    button.setTexts ("Yes", "No");
    // setTexts changes only the text properties; the name stays the on-text it was given at
    // construction.
    EXPECT_EQ (button.getName(), "On");
    EXPECT_EQ (button.getOnText(), "Yes");
    EXPECT_EQ (button.getOffText(), "No");

    button.setBounds (0, 0, 20, 10);
    paintCalls = 0;
    // Making a snapshot paints the button once, not pressed.
    button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (paintCalls, 1);
    EXPECT_FALSE (lastDown);

    // Even though the button is toggleable, a click delivered through the message loop leaves its
    // toggle state false.
    button.triggerClick();   // delivered as a message
    testsupport::settleMessageThread();
    EXPECT_FALSE (button.getToggleState());

}

namespace
{
// Each callback appends "start", "enter" or "leave" plus the state's name to the shared log. A
// frame rate of 0 marks a static state. progress is what the button reads to decide whether a
// transition has finished.
struct TestState : MultiStateButton::State
{
    TestState (int fps, std::vector<std::string>& log, std::string name) : fps (fps), log (log), name (std::move (name)) {}
    void paint (juce::Graphics&, juce::Rectangle<float>, bool, bool) override {}
    int getFrameRate() override { return fps; }
    float getTransitionProgress() override { return progress; }
    void startTransition() override { log.push_back ("start " + name); }
    void stateEntered() override { log.push_back ("enter " + name); }
    void stateLeft() override { log.push_back ("leave " + name); }
    int fps;
    float progress = 0.0f;
    std::vector<std::string>& log;
    std::string name;
};

struct CountingListener : MultiStateButton::Listener
{
    void buttonClicked (MultiStateButton&) override { ++clicks; }
    void stateChanged (MultiStateButton&) override { ++changes; }
    int clicks = 0, changes = 0;
};
} // namespace

TEST (MultiStateButton, CyclesAndWaitsForTransitions)
{
    std::vector<std::string> log;
    MultiStateButton button (true, 0);
    // a and b stay usable as raw pointers after the button takes ownership, so the test can set
    // b's progress; they live as long as the button does.
    auto* a = new TestState (0, log, "a");
    auto* b = new TestState (25, log, "b");
    button.addState (std::unique_ptr<MultiStateButton::State> (a));
    button.addState (std::unique_ptr<MultiStateButton::State> (b));
    button.addState (std::make_unique<TestState> (0, log, "c"));
    CountingListener listener;
    button.addListener (&listener);

    // A shift-click leaves state a and enters b. b runs at 25 frames per second, so the timer
    // interval is 1000 / 25 = 40 ms, and the shift modifier is recorded.
    button.mouseUp (mouseUpEvent (button, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (button.getCurrentState(), 1);
    EXPECT_EQ (log, (std::vector<std::string> { "leave a", "enter b" }));
    EXPECT_EQ (button.getTimerIntervalMs(), 40);
    EXPECT_EQ (listener.clicks, 1);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_TRUE (button.getLastClickModifiers().isShiftDown());

    // b animates: the next click starts its transition and waits.
    button.mouseUp (mouseUpEvent (button));
    // Because b animates, this click only starts b's transition; the state stays 1 and the change
    // waits.
    EXPECT_TRUE (button.hasPendingChange());
    EXPECT_EQ (button.getCurrentState(), 1);
    EXPECT_EQ (log.back(), "start b");
    EXPECT_EQ (listener.clicks, 2);

    // While the change is pending, clicks are dropped and listeners are not told of them.
    button.mouseUp (mouseUpEvent (button)); // blocked while pending
    EXPECT_EQ (listener.clicks, 2);
    button.timerCallback();
    EXPECT_EQ (button.getCurrentState(), 1) << "transition not finished";

    // With progress at 1 the next tick finishes the change into c, which is static (frame rate 0),
    // so the timer stops.
    b->progress = 1.0f;
    button.timerCallback();
    EXPECT_FALSE (button.hasPendingChange());
    EXPECT_EQ (button.getCurrentState(), 2);
    EXPECT_EQ (button.getTimerIntervalMs(), 0) << "a static state stops the timer";
    EXPECT_EQ (listener.changes, 2);

    // 2 is already the current state, and 7 and -1 are outside the three states.
    button.setState (2, false);
    button.setState (7, false);
    button.setState (-1, false);
    EXPECT_EQ (listener.changes, 2) << "same or invalid index: nothing";
    button.removeListener (&listener);
}

namespace
{
struct TextListener : CyclingTextButton::Listener
{
    // Records the current text each time it changes.
    void currentTextChanged (CyclingTextButton& b) override { seen.add (b.getCurrentText()); }
    juce::StringArray seen;
};
} // namespace

TEST (CyclingTextButton, CyclesThroughItsTexts)
{
    CyclingTextButton button ({ "One", "Two", "Three" });
    TextListener listener;
    button.addListener (&listener);
    // Three clicks starting from "One" go round to "One" again; the listener hears each text only
    // after the messages run.
    for (int i = 0; i < 3; ++i)
        button.triggerClick();
    testsupport::settleMessageThread();
    EXPECT_EQ (listener.seen, (juce::StringArray { "Two", "Three", "One" }));
    EXPECT_EQ (button.getButtonText(), "One");

    button.setCurrentText ("three"); // case-sensitive: unknown
    EXPECT_EQ (button.getCurrentText(), "One");
    button.setCurrentText ("Three");
    EXPECT_EQ (button.getCurrentIndex(), 2);
    button.removeListener (&listener);

    // With a single text, selectNext has nowhere to move, so listeners are not called.
    CyclingTextButton single ({ "Only" });
    TextListener singleListener;
    single.addListener (&singleListener);
    single.selectNext();
    EXPECT_TRUE (singleListener.seen.isEmpty());
    EXPECT_EQ (single.getCurrentText(), "Only");
    single.removeListener (&singleListener);

    EXPECT_EQ (CyclingTextButton().getCurrentText(), "");
}

TEST (CyclingTextButton, RowGivesTheButtonItsWidth)
{
    juce::Component left;
    CyclingTextButton button ({ "Short", "A much longer text" });
    CyclingTextRow row (left, button);
    row.setBounds (0, 0, 300, 24);
    const int best = button.getBestWidth();
    EXPECT_GT (best, 16);
    // The button takes its best width at the right edge and the left component gets the rest: 300
    // - best.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (300 - best, 0, best, 24));
    EXPECT_EQ (left.getBounds(), juce::Rectangle<int> (0, 0, 300 - best, 24));

    // A row narrower than the best width goes entirely to the button, best - 5, and the left
    // component shrinks to 0.
    row.setBounds (0, 0, best - 5, 24);
    EXPECT_EQ (left.getWidth(), 0);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, best - 5, 24));

    button.setFixedWidth (50);
    row.setBounds (0, 0, 300, 24);
    // A fixed width of 50 puts the button at 300 - 50 = 250.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (250, 0, 50, 24));
}
