/*
 * Drives real widgets through binding providers in both directions. A value set on the binding is
 * shown on the widget without the widget reporting it, and a change made on the widget is written
 * to the binding and heard with notification flag 1. Each test makes a Bound, whose journaling
 * provider records what the binding's other providers hear, then adds a widget provider kept in
 * the view array. Validation on the binding decides whether input is taken, corrected or refused,
 * and the tests check what the widget then shows and what the journal got. Clicks arrive as
 * messages, so click and TearDown settle the message thread.
 */
#include "model/databinding/ButtonProviders.h"
#include "model/databinding/ComboBoxProviders.h"
#include "model/databinding/GenericProvider.h"
#include "model/databinding/LabelProvider.h"
#include "model/databinding/SliderProvider.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::DataBinding;

namespace
{
// A binding with a journal of the changes its other providers hear, and the
// owner array a view keeps its providers in.
template <typename T>
struct Bound
{
    // The initial value is set before the journal's provider exists, and the journal is cleared
    // after that provider is added, so heard starts empty and holds only changes a test makes. The
    // lambda captures this, so entries land in this object's heard.
    explicit Bound (const char* name, T initial) : binding (name)
    {
        binding.setValue (initial);
        binding.addProvider (new GenericProvider<T> ("Test::changed", [this] (const ValueChangedEvent<T>& e) {
                                 heard.push_back ({ *e.value, e.notificationFlags });
                             }), true);
        heard.clear();
    }

    Binding<T> binding;
    // Owner array handed to addProvider for widget providers, as a view would keep them. Members
    // are destroyed in reverse order, so it goes before binding.
    juce::OwnedArray<ProviderBase> view;
    // One entry per change heard: the new value and its notificationFlags, e.g. (7, 1) after the
    // slider is moved to 7.
    std::vector<std::pair<T, int>> heard;
};

// triggerClick only posts the click, so the settle is what lets the provider run before the caller
// checks the binding.
void click (juce::Button& b)
{
    b.triggerClick();   // delivered as a message
    testsupport::settleMessageThread();
}

class WidgetProvidersTest : public ::testing::Test
{
protected:
    // Drains messages posted during a test so they cannot run during the next one.
    void TearDown() override { testsupport::settleMessageThread(); }
};
} // namespace

TEST_F (WidgetProvidersTest, SliderShowsSilentlyAndWritesUserMovesWithFlagOne)
{
    Bound<float> b ("Transpose", 3.0f);
    // Mode 1 corrects an out-of-range value to the nearest bound, so the slider's 30 below becomes
    // 24.
    b.binding.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, 1));
    juce::Slider slider ("transposeSlider");
    // The slider's range is wider than the validation's, so it can hold 30, a value the binding
    // refuses.
    slider.setRange (-48.0, 48.0);
    int sliderReports = 0;
    slider.onValueChange = [&] { ++sliderReports; };
    auto* p = new SliderProvider (slider);
    // Adding the provider shows the binding's current value at once: the slider reads 3 before any
    // change. The provider's name is the slider's name.
    b.binding.addProvider (p, &b.view, true);
    EXPECT_EQ (p->getName(), "transposeSlider");
    EXPECT_EQ (p->getKind(), "Slider");
    EXPECT_EQ (slider.getValue(), 3.0);

    b.binding.setValue (5.0f);
    EXPECT_EQ (slider.getValue(), 5.0);
    EXPECT_EQ (sliderReports, 0);   // shown without notification

    // A synchronous notification plays the part of a user drag: the provider writes 7, and the
    // journal hears it with flag 1.
    slider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (b.binding.getValue(), 7.0f);
    EXPECT_EQ (b.heard.back(), (std::pair<float, int> (7.0f, 1)));

    // Rejected with a correction: the binding takes it, the slider stays.
    slider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (b.binding.getValue(), 24.0f);
    EXPECT_EQ (slider.getValue(), 30.0);
}

// The binding holds the zero-based index of the selected item, not its ID: value 1 selects ID 20,
// and selecting ID 30 writes 2.
TEST_F (WidgetProvidersTest, ComboBoxValueIsSelectedIndex)
{
    Bound<int> b ("OutputScale", 1);
    juce::ComboBox box ("scale");
    for (int id : { 10, 20, 30 })
        box.addItem ("item " + juce::String (id), id);
    b.binding.addProvider (new ComboBoxProvider (box), &b.view, true);
    EXPECT_EQ (box.getSelectedId(), 20);

    b.binding.setValue (7);   // no such index: selection cleared
    EXPECT_EQ (box.getSelectedId(), 0);

    box.setSelectedId (30, juce::sendNotificationSync);
    EXPECT_EQ (b.binding.getValue(), 2);
    EXPECT_EQ (b.heard.back(), (std::pair<int, int> (2, 1)));
}

// The box's items come from the binding's allowed-values validation, each item's ID being the
// allowed value itself, so value 2 selects ID 2 rather than the third item.
TEST_F (WidgetProvidersTest, AllowedValuesComboBoxFollowsValidation)
{
    Bound<int> b ("MidiQuantiseRange", 2);
    juce::ComboBox box ("range");
    b.binding.addProvider (new AllowedValuesAwareComboBoxProvider (box), &b.view, true);
    EXPECT_EQ (box.getNumItems(), 0);   // no list validation yet

    b.binding.setValidation (new AllowedValuesValidation ({ { 1, "one" }, { 2, "two" }, { 3, "three" } }));
    ASSERT_EQ (box.getNumItems(), 3);
    // Items keep the list's order: index 2 holds value 3 with its text.
    EXPECT_EQ (box.getItemId (2), 3);
    EXPECT_EQ (box.getItemText (2), "three");
    EXPECT_EQ (box.getSelectedId(), 2);

    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (b.binding.getValue(), 3);
    EXPECT_EQ (b.heard.back(), (std::pair<int, int> (3, 1)));

    // Removing the validation does not clear the items built earlier, as the selection still
    // showing 3 bears out.
    b.binding.setValidation (nullptr);
    b.binding.setValue (5);   // not an allowed value: selection stays
    EXPECT_EQ (box.getSelectedId(), 3);
    testsupport::settleMessageThread();   // the box's own asynchronous reports change nothing
    // The binding keeps 5: the box still showing 3 did not write it back.
    EXPECT_EQ (b.binding.getValue(), 5);
}

TEST_F (WidgetProvidersTest, LabelRestoresCorrectsAndRewrites)
{
    Bound<int> b ("InputScaleRoot", 4);
    // Mode 2 wraps: a value past 11 is corrected to 0, as the case for 12 shows.
    b.binding.setValidation (new MinMaxValidation<int> (0, 11, 2));
    juce::Label label ("root");
    b.binding.addProvider (new LabelProvider<int> (label), &b.view, true);
    EXPECT_EQ (label.getText(), "4");

    // Each case gives the text typed, the binding's value after it, the label's text after it, and
    // the journal's size, which counts across all cases.
    struct Case { const char* typed; int binding; const char* shown; size_t heard; };
    const Case cases[] = {
        { "7", 7, "7", 1 },      // accepted, rewritten canonically
        { "7a", 7, "7", 1 },     // cannot be read: restored
        { " 7", 7, "7", 1 },     // the current value again: only rewritten, nobody told
        { "12", 0, "0", 2 },     // rejected with the wrap proposal: corrected and shown
    };
    // Cases share one label and binding and run in order, so each starts from the previous result.
    // The journal reaches 2 only when 12 is corrected.
    for (const auto& c : cases)
    {
        label.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (b.binding.getValue(), c.binding) << c.typed;
        EXPECT_EQ (label.getText(), c.shown) << c.typed;
        EXPECT_EQ (b.heard.size(), c.heard) << c.typed;
    }
}

TEST_F (WidgetProvidersTest, FloatLabelShowsCorrectionOfClampingRange)
{
    Bound<float> b ("Transpose", 0.0f);
    b.binding.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, 1));
    juce::Label label;
    auto* p = new LabelProvider<float> (label);
    b.binding.addProvider (p, &b.view, true);

    // Mode 1 clamps, so the typed 30 is corrected to 24, and the label is rewritten to show the
    // correction rather than the text typed.
    label.setText ("30", juce::sendNotificationSync);
    EXPECT_EQ (b.binding.getValue(), 24.0f);
    EXPECT_EQ (label.getText(), "24");

    // A new converter re-renders the current value at once; this one shows 24 as "+24.00".
    p->setValueConverter (new NumericStringConverter<float> ("st", 2, true, INT_MAX));
    EXPECT_EQ (label.getText(), "+24.00");
}

// A ButtonProvider's button is on while the binding holds one of its values, and a click writes
// its value, so two providers on one binding act as a radio group.
TEST_F (WidgetProvidersTest, ValueButtonsActLikeRadioButtons)
{
    Bound<int> b ("SelectedView", 1);
    juce::ToggleButton simple ("simple"), advanced ("advanced");
    b.binding.addProvider (new ButtonProvider (simple, 1), &b.view, true);
    // advanced writes 2 on a click and is on for either 2 or 3, as setting 3 below shows.
    b.binding.addProvider (new ButtonProvider (advanced, 2, 2, { 2, 3 }), &b.view, true);
    EXPECT_TRUE (simple.getToggleState());
    EXPECT_FALSE (advanced.getToggleState());

    click (advanced);
    EXPECT_EQ (b.binding.getValue(), 2);
    EXPECT_FALSE (simple.getToggleState());
    EXPECT_TRUE (advanced.getToggleState());
    const auto heardBefore = b.heard.size();
    click (advanced);   // holds 2 already: nothing changes, nobody told
    EXPECT_EQ (b.heard.size(), heardBefore);

    b.binding.setValue (3);
    EXPECT_TRUE (advanced.getToggleState());
}

// Argument 0 makes an up button and 1 a down button. A fractional value moves to the next whole
// number in the button's direction, and a whole one moves by 1: -0.5 goes to 0 or -1, 3 to 4 or 2.
// The result then passes the binding's validation.
TEST_F (WidgetProvidersTest, StepButtonsRoundToWholeNumbersAndFollowValidation)
{
    Bound<float> t ("Transpose", -0.5f);
    t.binding.setValidation (new MinMaxValidation<float> (-24.0f, 24.0f, 1));
    juce::TextButton upT, downT;
    t.binding.addProvider (new IncrementDecrementButtonProvider<float> (upT, 0), &t.view, false);
    t.binding.addProvider (new IncrementDecrementButtonProvider<float> (downT, 1), &t.view, false);

    struct Case { float start; juce::Button* button; float expected; };
    const Case floatCases[] = {
        { -0.5f, &upT, 0.0f }, { -0.5f, &downT, -1.0f }, { 2.5f, &upT, 3.0f }, { 2.5f, &downT, 2.0f },
        { 3.0f, &upT, 4.0f }, { 3.0f, &downT, 2.0f }, { 24.0f, &upT, 24.0f },
    };
    // Each case sets its start value first, since all cases share one binding.
    for (const auto& c : floatCases)
    {
        t.binding.setValue (c.start);
        click (*c.button);
        EXPECT_EQ (t.binding.getValue(), c.expected) << c.start;
    }
    t.heard.clear();
    click (upT);   // at 24 the clamp proposes 24: nothing changes, nobody told
    EXPECT_TRUE (t.heard.empty());

    // Wrapping mode 2: up from 11 proposes 12, corrected to 0 and heard with flag 1; down from 0
    // proposes -1, corrected to 11.
    Bound<int> r ("InputScaleRoot", 11);
    r.binding.setValidation (new MinMaxValidation<int> (0, 11, 2));
    juce::TextButton upR, downR;
    r.binding.addProvider (new IncrementDecrementButtonProvider<int> (upR, 0), &r.view, false);
    r.binding.addProvider (new IncrementDecrementButtonProvider<int> (downR, 1), &r.view, false);
    click (upR);
    EXPECT_EQ (r.binding.getValue(), 0);
    EXPECT_EQ (r.heard.back(), (std::pair<int, int> (0, 1)));
    click (downR);
    EXPECT_EQ (r.binding.getValue(), 11);

    Bound<int> strict ("Strict", 5);
    strict.binding.setValidation (new MinMaxValidation<int> (0, 5, 0));
    juce::TextButton upS;
    strict.binding.addProvider (new IncrementDecrementButtonProvider<int> (upS, 0), &strict.view, false);
    click (upS);   // rejected without a proposal: no change
    EXPECT_EQ (strict.binding.getValue(), 5);
    EXPECT_TRUE (strict.heard.empty());
}

TEST_F (WidgetProvidersTest, ToggleButtonNegatesTheBindingNotTheButton)
{
    Bound<bool> b ("MidiInput", true);
    juce::ToggleButton toggle ("midi");
    auto* p = new ToggleButtonProvider (toggle);
    b.binding.addProvider (p, &b.view, false);
    EXPECT_EQ (p->getKind(), "ToggleButton");
    // The button and the binding are both brought to true, the binding with flags 0, so the click
    // starts from a known state.
    toggle.setToggleState (true, juce::dontSendNotification);
    b.binding.setValue (true, 0);
    toggle.setToggleState (true, juce::dontSendNotification);

    // Whatever the button showed, a click negates the binding's value.
    toggle.setToggleState (true, juce::dontSendNotification);
    click (toggle);
    EXPECT_FALSE (b.binding.getValue());
    // The button shows false because it follows the binding after the click's write.
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (b.heard.back(), (std::pair<bool, int> (false, 1)));

    b.binding.setValue (true);
    EXPECT_TRUE (toggle.getToggleState());
}

// This provider is added without an owner array, so the binding owns it. Destroying the slider
// removes the provider, and the count drops from 2 (journal plus slider) to 1.
TEST_F (WidgetProvidersTest, DeletedControlTakesBindingOwnedProviderWithIt)
{
    Bound<float> b ("DryWet", 50.0f);
    auto slider = std::make_unique<juce::Slider>();
    b.binding.addProvider (new SliderProvider (*slider), true);
    EXPECT_EQ (b.binding.getNumProviders(), 2);
    slider.reset();
    EXPECT_EQ (b.binding.getNumProviders(), 1);
    b.binding.setValue (60.0f);   // under AddressSanitizer: no freed provider is touched
}
