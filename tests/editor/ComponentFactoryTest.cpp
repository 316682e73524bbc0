/*
 * Tests ComponentFactory, which keeps widgets by name and owns them, and its creator methods,
 * which return widgets that are already styled and registered. The first test covers ownership:
 * adding a different widget under a name deletes the old one, adding a widget under a second name
 * moves its entry, and destroyComponents and the destructor delete everything stored. The creator
 * tests read back colours, fonts, properties and look-and-feels. Other tests render widgets into
 * images or send simulated double-clicks in a test window. The static style helpers are checked on
 * widgets the factory does not own.
 */
#include "editor/ComponentFactory.h"
#include "editor/GuiConstants.h"
#include "editor/ToggleSwitchPainters.h"
#include "uikit/components/EditableComboBox.h"
#include "uikit/components/ToggleButton.h"
#include "uikit/lookandfeel/ComboBoxLookAndFeel.h"
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;
using editortest::argb;
using editortest::renderComponent;
using SafeComponent = juce::Component::SafePointer<juce::Component>;

TEST (ComponentFactory, RegistryReplacesDeletesAndLooksUpByType)
{
    ComponentFactory factory;
    auto* first = factory.add ("a", new juce::Label());
    // The SafePointer turns null once the label is deleted, so the test can see whether the
    // factory deleted it without touching freed memory.
    SafeComponent firstAlive (first);

    // Storing the same component again under its name keeps it.
    EXPECT_EQ (factory.add ("a", first), first);
    // ASSERT stops the test here, so the lines below never use a deleted `first`.
    ASSERT_NE (firstAlive.getComponent(), nullptr);
    EXPECT_EQ (factory.get<juce::Label> ("a"), first);

    // A different component under the same name replaces and deletes it.
    auto* second = factory.add ("a", new juce::Slider());
    EXPECT_EQ (firstAlive.getComponent(), nullptr);
    EXPECT_EQ (factory.get<juce::Slider> ("a"), second);
    // get<T> casts the stored widget to T. A Slider is not a Label, so this lookup gives null
    // rather than a wrong pointer, while get<juce::Component> still finds it.
    EXPECT_EQ (factory.get<juce::Label> ("a"), nullptr) << "typed lookup of another type";
    EXPECT_EQ (factory.get<juce::Component> ("a"), second);

    // Unknown names give null and are not added.
    EXPECT_EQ (factory.get<juce::Slider> ("missing"), nullptr);
    EXPECT_FALSE (factory.contains ("missing"));
    // Only "a" is stored: the lookup of "missing" did not create an entry.
    EXPECT_EQ (factory.size(), 1);

    // A component stored under a second name is owned once, under that name.
    factory.add ("b", second);
    // Adding `second` under "b" moves its entry away from "a" instead of keeping two entries, so
    // "a" is now empty and the count stays at 1.
    EXPECT_EQ (factory.get<juce::Slider> ("a"), nullptr);
    EXPECT_EQ (factory.get<juce::Slider> ("b"), second);
    EXPECT_EQ (factory.size(), 1);

    SafeComponent secondAlive (second);
    SafeComponent thirdAlive (factory.add ("c", new juce::TextButton()));
    // Deletes every stored widget and empties the registry, so both watchers read null and the
    // size drops to 0.
    factory.destroyComponents();
    EXPECT_EQ (secondAlive.getComponent(), nullptr);
    EXPECT_EQ (thirdAlive.getComponent(), nullptr);
    EXPECT_EQ (factory.size(), 0);

    // Declared outside the block so it outlives `scoped` and can show that the destructor deleted
    // the button.
    SafeComponent owned;
    {
        ComponentFactory scoped;
        owned = scoped.createTextButton ("t", "T");
        ASSERT_NE (owned.getComponent(), nullptr);
    }
    EXPECT_EQ (owned.getComponent(), nullptr) << "the destructor deletes what is stored";
}

TEST (ComponentFactory, CreatorsRegisterStyledWidgets)
{
    ComponentFactory factory;
    // Passed to the label and the combo box. The label test reads it back through findColour.
    const juce::Colour textColour (0xff9c9c9cu);

    auto* toggle = factory.createToggleButton ("toggle", "on", "off");
    ASSERT_NE (dynamic_cast<vantrel::Components::ToggleButton*> (toggle), nullptr);
    EXPECT_EQ (factory.get<juce::Button> ("toggle"), toggle);
    EXPECT_EQ (toggle->findColour (toggleTextColourId).getARGB(), 0xffa5d2ffu);
    // Checks that the radius is stored as a double rather than an int, so the cast below reads
    // exactly 4.0.
    EXPECT_TRUE (toggle->getProperties()[vtl::roundedOutlineCornerRadiusInPx].isDouble());
    EXPECT_EQ ((double) toggle->getProperties()[vtl::roundedOutlineCornerRadiusInPx], 4.0);
    EXPECT_EQ ((double) toggle->getProperties()[vtl::ShadowWidthInPxId], 5.0);
    EXPECT_EQ (toggle->getProperties()[vtl::OnTextId].toString(), "on");

    auto* button = factory.createTextButton ("button", "Learn key");
    EXPECT_EQ (factory.get<juce::TextButton> ("button"), button);
    EXPECT_EQ (button->getName(), "button");
    EXPECT_EQ (button->getButtonText(), "Learn key");
    EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId).getARGB(), 0xffd8d8d8u);
    EXPECT_NE (dynamic_cast<vantrel::ButtonLookAndFeel*> (&button->getLookAndFeel()), nullptr);

    // Not editable, with an empty var as its reset value. The label test further down shows that
    // these two arguments decide whether a double-click edits the label and what Shift resets it
    // to.
    auto* label = factory.createLabel ("label", "text", juce::Justification::centredRight, 14.0f, textColour, false, {});
    EXPECT_EQ (factory.get<juce::Label> ("label"), label);
    EXPECT_EQ (label->getText(), "text");
    EXPECT_EQ (label->getJustificationType().getFlags(), juce::Justification::centredRight);
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (label->getFont().getHeight(), 14.0f);
    EXPECT_EQ (label->getFont().getTypefaceStyle(), "Regular");
    EXPECT_EQ (label->findColour (juce::Label::textColourId), textColour);
    EXPECT_NE (dynamic_cast<vantrel::TextEditorLookAndFeel*> (&label->getLookAndFeel()), nullptr);

    // The 4 becomes the look-and-feel's extra connected edges, and the list gives its text border
    // in the order checked below (1, 2, 3, 4).
    auto* box = factory.createComboBox ("box", 4, { 1, 2, 3, 4 }, 13.0f, textColour);
    EXPECT_EQ (factory.get<juce::ComboBox> ("box"), box);
    EXPECT_EQ (box->getName(), "box");
    auto* boxLookAndFeel = dynamic_cast<vantrel::ComboBoxLookAndFeel*> (&box->getLookAndFeel());
    ASSERT_NE (boxLookAndFeel, nullptr);
    EXPECT_EQ (boxLookAndFeel->getExtraConnectedEdges(), 4);
    EXPECT_EQ (boxLookAndFeel->getTextBorder(), juce::BorderSize<int> (1, 2, 3, 4));
    EXPECT_EQ (box->findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff9c9c9cu);
    EXPECT_EQ (box->getJustificationType().getFlags(), juce::Justification::centred);

    // The unit ends up in the "unit" property. The last argument is the value a Shift double-click
    // restores, as the knob test further down shows with 40. The 1.0 interval is set by the
    // creator.
    auto* slider = factory.createRotarySlider ("slider", "%", 0.0, 150.0, 50.0);
    EXPECT_EQ (factory.get<juce::Slider> ("slider"), slider);
    EXPECT_EQ (slider->getName(), "slider");
    EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider->getProperties()["unit"].toString(), "%");
    EXPECT_EQ (slider->getRange(), juce::Range<double> (0.0, 150.0));
    EXPECT_EQ (slider->getInterval(), 1.0);
    const auto rotary = slider->getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.895575f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.670796f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (slider->findColour (juce::Slider::thumbColourId).getARGB(), 0xfff1f1f1u);
    EXPECT_NE (dynamic_cast<vantrel::RotarySliderLookAndFeel*> (&slider->getLookAndFeel()), nullptr);

    // Five creator calls, each under its own name, so five entries.
    EXPECT_EQ (factory.size(), 5);
}

TEST (ComponentFactory, EditorDrawingConfiguration)
{
    // Returned by value from a static function. The tests read its single configuration through
    // getConfiguration().
    const auto helpers = ComponentFactory::createEditorDrawHelpers();
    const auto& enabled = helpers.getConfiguration().enabled;
    EXPECT_EQ (helpers.getStackSize(), 1);
    EXPECT_EQ (enabled.fill.getARGB(), 0xff363636u);
    EXPECT_EQ (enabled.topShade.getARGB(), 0x99171817u);
    EXPECT_EQ (enabled.sideShade.getARGB(), 0x33171817u);
    EXPECT_EQ (enabled.shadeSize, 6.0f);
    EXPECT_EQ (enabled.cornerRadius, 4.0f);
    EXPECT_EQ (enabled.outline.getARGB(), 0xff666666u);
    EXPECT_EQ (enabled.outlineHighlighted.getARGB(), 0xffa5a5a5u);
    EXPECT_EQ (enabled.outlineOn.getARGB(), 0xfff1f1f1u);

    // Every call hands out its own copy.
    auto mine = ComponentFactory::createEditorDrawHelpers();
    mine.getConfiguration().enabled.fill = juce::Colours::red;
    // A new call still reports the original fill, so changing `mine` did not change any shared
    // configuration.
    EXPECT_EQ (ComponentFactory::createEditorDrawHelpers().getConfiguration().enabled.fill.getARGB(), 0xff363636u);
}

TEST (ComponentFactory, BoxesRoundOnlyCornersWithoutConnectedEdges)
{
    ComponentFactory factory;
    const juce::uint32 colour = 0xff2e2e2eu;
    struct Case { int edges; bool topRounded; bool bottomRounded; };
    // Each case gives the connected-edge flags. -1 marks the overload that takes no flags, which
    // rounds no corner. With 8 only the top corners stay round, with 4 only the bottom ones, and
    // with 0 all four.
    for (const auto& c : { Case { -1, false, false }, Case { 8, true, false }, Case { 4, false, true }, Case { 0, true, true } })
    {
        SCOPED_TRACE (c.edges);
        // Every box is stored under "box", so each case replaces the previous box and deletes it.
        auto* box = c.edges < 0 ? factory.createRoundedBackground ("box", juce::Colour (colour))
                                : factory.createRoundedBackground ("box", juce::Colour (colour), c.edges);
        box->setSize (40, 20);
        const auto image = renderComponent (*box);
        // The centre pixel of the 40 x 20 box has exactly the fill colour.
        EXPECT_EQ (argb (image, 20, 10), colour);
        // A rounded corner leaves its corner pixel (nearly) empty.
        const auto rounded = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha() < 128; };
        EXPECT_EQ (rounded (0, 0), c.topRounded);
        EXPECT_EQ (rounded (39, 0), c.topRounded);
        EXPECT_EQ (rounded (0, 19), c.bottomRounded);
        EXPECT_EQ (rounded (39, 19), c.bottomRounded);
    }

    // The starting values are the opposite of the expected ones, so the query has to overwrite
    // both.
    bool interceptsSelf = true, interceptsChildren = false;
    // The last box created: clicks pass through the box itself but still reach its children.
    factory.get<juce::Component> ("box")->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_TRUE (interceptsChildren);

    for (bool filled : { false, true })
    {
        auto* border = factory.createRoundedBorder ("border", filled, 0);
        border->setSize (40, 20);
        const auto image = renderComponent (*border);
        // Row 19 is the bottom edge of the 40 x 20 border, so it is outline. Row 12 is inside the
        // border: fill colour when filled, fully transparent (0) when not.
        EXPECT_EQ (argb (image, 20, 19), 0xff666666u) << "outline";
        EXPECT_EQ (argb (image, 20, 12), filled ? 0xff363636u : 0u) << "inside";
    }
}

TEST (ComponentFactory, LabelsPassClicksOrEditAndResetOnDoubleClick)
{
    ComponentFactory factory;
    editortest::Window window;
    const juce::Colour colour (0xffa5d2ffu);

    // 36 is a raw Justification flags value. The label is not editable, and the lookup below shows
    // that it lets clicks through to the window.
    auto* still = factory.createLabel ("still", "x", 36, 14.0f, colour, false, juce::var (1));
    window.addAndMakeVisible (still);
    still->setBounds (0, 0, 100, 20);
    EXPECT_EQ (window.getComponentAt (50, 10), &window) << "clicks pass through a label that is not editable";

    // Each case gives the reset value, whether Shift is held, whether the editor should open, and
    // the text expected after the double-click.
    struct Case { const char* what; juce::var reset; bool shift; bool editorOpens; juce::String text; };
    const Case cases[] = {
        { "double-click opens the editor", juce::var (12), false, true, "7" },
        { "Shift takes the reset value", juce::var (12), true, false, "12" },
        { "Shift without a reset value opens the editor", juce::var(), true, true, "7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case stores its label under "edit", so it replaces and deletes the previous case's
        // label.
        auto* label = factory.createLabel ("edit", "7", 36, 14.0f, colour, true, c.reset);
        window.addAndMakeVisible (label);
        label->setBounds (0, 40, 100, 20);
        EXPECT_EQ (window.getComponentAt (50, 50), label);
        // juce's built-in double-click editing stays off, yet the editor opens in the cases below,
        // so the double-click is handled some other way.
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_EQ (label->findColour (juce::TextEditor::textColourId), colour);
        EXPECT_EQ (label->findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0xff363636u);

        // Seen as it opens: other programs sharing the display can take the
        // keyboard focus at any moment, and a label closes its editor when
        // the focus goes.
        struct EditorWatch : juce::Label::Listener
        {
            void labelTextChanged (juce::Label*) override {}
            void editorShown (juce::Label*, juce::TextEditor& editor) override
            {
                ++shown;
                popupMenuEnabled = editor.isPopupMenuEnabled();
            }
            int shown = 0;
            bool popupMenuEnabled = false;
        } watch;
        label->addListener (&watch);
        // A double-click at (50, 10) inside the label, with Shift held as the case says.
        window.doubleClick (*label, { 50, 10 }, c.shift);
        EXPECT_EQ (watch.shown, c.editorOpens ? 1 : 0);
        // Expected false in every case: either the editor opened without its popup menu, or it
        // never opened and the default stays false.
        EXPECT_FALSE (watch.popupMenuEnabled);
        // Shift with reset 12 swaps "7" for "12" and no editor opens. Without a reset value Shift
        // falls back to opening the editor, and the text stays "7".
        EXPECT_EQ (label->getText(), c.text);
        // Closes any open editor before the next case replaces this label.
        label->hideEditor (true);
        // The listener is removed before `watch` goes out of scope at the end of the loop body.
        label->removeListener (&watch);
    }
}

TEST (ComponentFactory, RotarySliderResetsOnShiftDoubleClickAndEditsOnDoubleClick)
{
    ComponentFactory factory;
    editortest::Window window;
    auto* slider = factory.createRotarySlider ("knob", "ms", 0.0, 300.0, 40.0);
    window.addAndMakeVisible (slider);
    slider->setBounds (0, 0, 60, 80);
    // Moves the value away from the default of 40, so the reset below can be seen.
    slider->setValue (250.0);

    // Shift double-click restores the last createRotarySlider argument, 40.
    window.doubleClick (*slider, { 30, 30 }, true);
    EXPECT_EQ (slider->getValue(), 40.0);

    // The value editor is seen as it opens: other programs sharing the
    // display can take the keyboard focus at any moment, and a label closes
    // its editor when the focus goes.
    struct EditorWatch : juce::Label::Listener
    {
        void labelTextChanged (juce::Label*) override {}
        void editorShown (juce::Label*, juce::TextEditor&) override { ++shown; }
        int shown = 0;
    } watch;
    juce::Label* valueLabel = nullptr;
    // The slider's value editor is found as a Label child. If there are several, the last one is
    // kept.
    for (auto* child : slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueLabel = label;
    ASSERT_NE (valueLabel, nullptr);
    valueLabel->addListener (&watch);

    slider->setValue (250.0);
    window.doubleClick (*slider, { 30, 30 }, false);
    // A plain double-click does not change the value; it only opens the editor.
    EXPECT_EQ (slider->getValue(), 250.0);
    EXPECT_EQ (watch.shown, 1) << "a plain double-click opens the value editor";
    valueLabel->removeListener (&watch);
}

TEST (ComponentFactory, ComboBoxesShowADashUntilSomethingIsChosen)
{
    ComponentFactory factory;
    vantrel::EditableComboBox editable;
    // A style helper for a combo box the factory does not own. It takes a text border and a font
    // height.
    ComponentFactory::styleEditableComboBox (editable, { 0, 4, 0, 4 }, 12.0f);
    auto* plain = factory.createComboBox ("box", 0, {}, 13.0f, juce::Colour (0xffa5d2ffu));

    for (auto* box : { plain, static_cast<juce::ComboBox*> (&editable) })
    {
        box->setSize (80, 20);
        box->addItemList ({ "major", "minor" }, 1);
        // The dash is only drawn while nothing is chosen. getText stays empty until an item is
        // selected.
        EXPECT_EQ (box->getTextWhenNothingSelected(), "-");
        EXPECT_TRUE (box->getText().isEmpty());
        // Index 1 is the second item. addItemList numbered the items from ID 1.
        box->setSelectedItemIndex (1, juce::dontSendNotification);
        EXPECT_EQ (box->getText(), "minor");
    }
    EXPECT_EQ (editable.findColour (juce::ComboBox::textColourId).getARGB(), 0xffa5d2ffu);
    auto& editableLookAndFeel = editable.getLookAndFeel();
    EXPECT_NE (dynamic_cast<vantrel::EditableComboBoxLookAndFeel*> (&editableLookAndFeel), nullptr);
    // These colours come from the look-and-feel itself, apart from the colours set on the combo
    // box.
    EXPECT_EQ (editableLookAndFeel.findColour (vantrel::EditableComboBox::deleteButtonColourId).getARGB(), 0xffb35075u);
    EXPECT_EQ (editableLookAndFeel.findColour (juce::ComboBox::textColourId).getARGB(), 0xffd8d8d8u);
}

TEST (ComponentFactory, MicrotuningSliderShowsCentsAndItsActiveState)
{
    juce::Slider slider;
    // Styles the same slider twice, first active and then inactive. Only the track colour should
    // differ between the two.
    for (bool active : { true, false })
    {
        ComponentFactory::styleMicrotuningSlider (slider, active);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (slider.getTextValueSuffix(), " ct");
        EXPECT_EQ (slider.findColour (juce::Slider::trackColourId).getARGB(), active ? 0xffa5d2ffu : 0xff4d4d4du);
        auto* lookAndFeel = dynamic_cast<vantrel::LinearSliderLookAndFeel*> (&slider.getLookAndFeel());
        ASSERT_NE (lookAndFeel, nullptr);
        EXPECT_TRUE (lookAndFeel->getStyle().centred);
        EXPECT_EQ (lookAndFeel->getStyle().origin, 0.5f);
    }
    // setSliderTrackActive changes only the track colour, bringing it back from the inactive
    // colour left by the loop.
    ComponentFactory::setSliderTrackActive (slider, true);
    EXPECT_EQ (slider.findColour (juce::Slider::trackColourId).getARGB(), 0xffa5d2ffu);
}
