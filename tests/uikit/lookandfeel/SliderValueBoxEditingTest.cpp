// Editing a knob's value box (and an editable label), with a user's input
// through the display: the box opens on a double-click with its text
// selected, Return takes what was typed and Escape drops it, and a press
// anywhere else ends the edit as the box's setting says (take, or discard)
// while the component pressed has the whole press as usual: a knob pressed
// there starts its drag, the knob of the box itself from the value just
// taken. All the while nothing is in the framework's modal state, which is
// the whole process's (inside a plug-in, every instance's editor in the
// host's). Another program taking the keyboard focus ends the edit too.
#include "uikit/components/LabelWithoutTextEditorPopup.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include "support/DisplayInput.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using testsupport::pumpUntil;

namespace
{
bool nothingModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0
           && juce::Component::getCurrentlyModalComponent() == nullptr;
}

juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// A window of knobs as the toolkit makes them (a double-click opens the
// value box), one without a box (it takes no keyboard focus, nor does
// anything in it), and a label that a double-click opens and whose loss of
// focus discards what was typed.
class SliderValueBoxEditing : public ::testing::Test
{
protected:
    SliderValueBoxEditing()
    {
        setUpKnob (knob, true);
        setUpKnob (otherKnob, true);
        setUpKnob (boxlessKnob, false);
        field.setEditable (false, true, true);
        field.setText ("abc", juce::dontSendNotification);

        window.setBounds (40, 40, 460, 140);
        knob.setBounds (10, 10, 100, 100);
        otherKnob.setBounds (120, 10, 100, 100);
        boxlessKnob.setBounds (230, 10, 100, 100);
        field.setBounds (350, 50, 90, 24);
        for (auto* c : std::initializer_list<juce::Component*> { &knob, &otherKnob, &boxlessKnob, &field })
            window.addAndMakeVisible (c);
        window.addToDesktop (0);
        window.setVisible (true);
        testsupport::settleMessageThread();
    }

    ~SliderValueBoxEditing() override
    {
        window.removeFromDesktop();
        for (auto* s : { &knob, &otherKnob, &boxlessKnob })
            s->setLookAndFeel (nullptr);
        testsupport::settleMessageThread();
    }

    void setUpKnob (juce::Slider& s, bool withBox)
    {
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        if (! withBox)
            s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (0.0, 100.0, 1.0);
        s.setLookAndFeel (&lookAndFeel);
        s.addMouseListener (lookAndFeel.getCustomMouseListener(), false);
    }

    juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local) { return c.localPointToGlobal (local); }
    juce::Point<int> centreOf (juce::Component& c) { return onScreen (c, c.getLocalBounds().getCentre()); }

    // A double-click on the component; the label's text editor is then open
    // and holds the keyboard focus (and is returned), or null.
    juce::TextEditor* openByDoubleClick (juce::Component& onto, juce::Label& label)
    {
        input.moveTo (centreOf (onto));
        input.doubleClick();
        const bool open = pumpUntil ([&]
        {
            auto* editor = label.getCurrentTextEditor();
            return editor != nullptr && editor->hasKeyboardFocus (false);
        });
        return open ? label.getCurrentTextEditor() : nullptr;
    }

    // Types into the open text editor; true once it shows the text.
    bool typeInto (juce::TextEditor* editor, juce::Label& label, const juce::String& text)
    {
        return editor != nullptr && input.type (text)
               && pumpUntil ([&] { return label.getCurrentTextEditor() == editor && editor->getText() == text; });
    }

    RotarySliderLookAndFeel lookAndFeel { DrawHelpers() };
    juce::Component window;
    juce::Slider knob { "knob" }, otherKnob { "otherKnob" }, boxlessKnob { "boxlessKnob" };
    LabelWithoutTextEditorPopup field { "field" };
    testsupport::DisplayInput input;
};
} // namespace

TEST_F (SliderValueBoxEditing, OpensSelectedWithoutModalStateAndReturnTakesEscapeDrops)
{
    ASSERT_EQ (input.whyUnavailable(), juce::String());
    auto* box = valueBoxOf (knob);
    ASSERT_NE (box, nullptr);
    knob.setValue (10.0, juce::dontSendNotification);

    struct Case
    {
        unsigned long key;
        double value; // after the key
    };
    for (const auto& c : { Case { testsupport::DisplayInput::returnKey, 80.0 },
                           Case { testsupport::DisplayInput::escapeKey, 10.0 } })
    {
        SCOPED_TRACE (c.key == testsupport::DisplayInput::returnKey ? "Return" : "Escape");
        knob.setValue (10.0, juce::dontSendNotification);
        auto* editor = openByDoubleClick (knob, *box);
        ASSERT_NE (editor, nullptr) << "the double-click opened the box";
        EXPECT_EQ (editor->getText(), "10");
        EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, 2)) << "the whole text selected";
        EXPECT_TRUE (nothingModal()) << "a box being edited is in the modal state";

        ASSERT_TRUE (typeInto (editor, *box, "80"));
        EXPECT_TRUE (nothingModal());
        ASSERT_TRUE (input.key (c.key));
        EXPECT_TRUE (pumpUntil ([&] { return ! box->isBeingEdited(); }));
        EXPECT_EQ (knob.getValue(), c.value);
        EXPECT_EQ (box->getText(), juce::String ((int) c.value));
        EXPECT_TRUE (nothingModal());
    }
}

TEST_F (SliderValueBoxEditing, APressElsewhereEndsTheEditAndIsTakenThere)
{
    ASSERT_EQ (input.whyUnavailable(), juce::String());
    auto* box = valueBoxOf (knob);
    ASSERT_NE (box, nullptr);

    struct Case
    {
        const char* what;
        juce::Label& edited;
        juce::Component& onto; // what the double-click that opens it goes to
        juce::Slider& pressed;
        juce::Point<int> at; // in the knob pressed
        double pressedAfter; // the value of the knob pressed after the drag
        juce::String shownAfter; // what the one edited shows then
        double knobAfter; // the value of the knob whose box was edited
    };
    // Every knob starts at 10; 80 is typed.
    const Case cases[] {
        { "a knob's box, a press on a knob that takes no focus", *box, knob, boxlessKnob, { 50, 50 }, 26.0, "80", 80.0 },
        { "a knob's box, a press on another knob (its box takes the focus)", *box, knob, otherKnob, { 50, 50 }, 26.0,
          "80", 80.0 },
        // The knob's own press drops an edit of its box still going on: the
        // edit has ended before, and the drag starts from the value taken.
        { "a knob's box, a press on its own knob beside the box", *box, knob, knob, { 50, 6 }, 96.0, "96", 96.0 },
        { "a label that discards, a press on a knob that takes no focus", field, field, boxlessKnob, { 50, 50 }, 26.0,
          "abc", 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto* s : { &knob, &otherKnob, &boxlessKnob })
            s->setValue (10.0, juce::dontSendNotification);
        field.setText ("abc", juce::dontSendNotification);

        auto* editor = openByDoubleClick (c.onto, c.edited);
        ASSERT_NE (editor, nullptr) << "the double-click opened the box";
        ASSERT_TRUE (typeInto (editor, c.edited, "80"));
        EXPECT_TRUE (nothingModal()) << "a box being edited is in the modal state";

        // Pressed, dragged 40 pixels to the right (16 steps of the knob's 100
        // for its 250 pixels) and let go.
        const auto from = onScreen (c.pressed, c.at);
        input.drag (from, from + juce::Point<int> (40, 0));
        EXPECT_TRUE (pumpUntil ([&] { return c.pressed.getValue() == c.pressedAfter; }))
            << "the knob pressed has " << c.pressed.getValue() << ", not " << c.pressedAfter;
        EXPECT_FALSE (c.edited.isBeingEdited());
        EXPECT_EQ (c.edited.getText(), c.shownAfter);
        EXPECT_EQ (knob.getValue(), c.knobAfter);
        EXPECT_TRUE (nothingModal());
        testsupport::settleMessageThread();
    }
}

TEST_F (SliderValueBoxEditing, AnotherProgramTakingTheFocusEndsTheEdit)
{
    ASSERT_EQ (input.whyUnavailable(), juce::String());
    auto* box = valueBoxOf (knob);
    ASSERT_NE (box, nullptr);
    knob.setValue (10.0, juce::dontSendNotification);

    auto* editor = openByDoubleClick (knob, *box);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (typeInto (editor, *box, "80"));
    input.focusWindowOfItsOwn();
    EXPECT_TRUE (pumpUntil ([&] { return ! box->isBeingEdited(); }));
    EXPECT_EQ (knob.getValue(), 80.0);
}
