#include "editor/MicrotuningEditor.h"

#include "editor/SettingsFolder.h"
#include "support/MessageLoop.h"
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
using Cents = std::array<float, 12>;

const juce::Colour lit { 0xffa5d2ffu };
const juce::Colour unlit { 0xff4d4d4du };

class MicrotuningEditorTest : public testing::Test
{
protected:
    void TearDown() override { editor.reset(); }

    MicrotuningEditor& makeEditor (juce::PropertiesFile* settingsFile)
    {
        editor = std::make_unique<MicrotuningEditor> (mappingManager, state, settingsFile);
        editor->setBounds (100, 100, 474, 380);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return *editor;
    }
    MicrotuningEditor& makeEditor() { return makeEditor (settings.get()); }

    EditableComboBox& box() { return editor->getPresetsBox(); }

    // Opens the presets popup as a click on the box does.
    EditablePopupMenu* openPopup()
    {
        box().showPopup();
        pumpUntil ([this] { return box().getPopup() != nullptr; });
        return box().getPopup();
    }

    // Lets a closing popup hand its choice to the box and the binding.
    void settle()
    {
        pumpUntil ([this] { return box().getPopup() == nullptr; });
        pumpMessages (30);
    }

    void choose (int row)
    {
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);
        popup->select (row);
        settle();
    }

    Cents offsets() const
    {
        Cents c {};
        for (int d = 0; d < 12; ++d)
            c[(size_t) d] = state.getMicrotuning (d)->getValue();
        return c;
    }

    void setOffsets (float value)
    {
        for (int d = 0; d < 12; ++d)
            state.getMicrotuning (d)->setValue (value);
    }

    int selectedPreset() const { return state.microtuningPreset.getValue(); }

    juce::StringArray rows()
    {
        juce::StringArray texts;
        for (int i = 0; i < box().getNumItems(); ++i)
            texts.add (box().getItemText (i));
        return texts;
    }

    testsupport::SettingsFolder folder;
    std::unique_ptr<juce::PropertiesFile> settings = folder.open();
    PluginState state;
    MappingManager mappingManager;
    std::unique_ptr<MicrotuningEditor> editor;
};
} // namespace

TEST_F (MicrotuningEditorTest, TwelveCentSlidersUnderThePresetsBox)
{
    auto& e = makeEditor();
    EXPECT_EQ (box().getTextWhenNothingSelected(), "Presets");
    EXPECT_EQ (box().getHeight(), 31 - 6);

    int previousTop = box().getBottom();
    for (int d = 11; d >= 0; --d)
    {
        auto* slider = e.getSlider (d);
        ASSERT_NE (slider, nullptr) << d;
        EXPECT_EQ (slider->getName(), "Microtuning" + juce::String (d) + "Slider");
        EXPECT_GT (slider->getY(), previousTop) << "degree 11 at the top, 0 at the bottom";
        previousTop = slider->getY();
        EXPECT_EQ (slider->getMinimum(), -50.0);
        EXPECT_EQ (slider->getMaximum(), 50.0);
        EXPECT_EQ (slider->getInterval(), 1.0);
        EXPECT_EQ (slider->getTextValueSuffix(), " ct");
    }
    EXPECT_EQ (e.getSlider (12), nullptr);
    EXPECT_EQ (box().getPopupExtent(), e.getSlider (0)->getBottom() - box().getY());
}

TEST_F (MicrotuningEditorTest, PresetsMoveTheSlidersAndControlEditsClearThePreset)
{
    auto& e = makeEditor();
    const auto& builtIns = MicrotuningPresets::getBuiltIns();

    choose (1); // "pure"
    EXPECT_EQ (selectedPreset(), 1);
    EXPECT_EQ (offsets(), builtIns[1].cents);
    auto* slider1 = e.getSlider (1);
    EXPECT_EQ (slider1->getValue(), 12.0);
    e.createComponentSnapshot (e.getLocalBounds()); // the slider draws its value text
    auto* lf = dynamic_cast<LinearSliderLookAndFeel*> (&slider1->getLookAndFeel());
    ASSERT_NE (lf, nullptr);
    EXPECT_EQ (lf->getStyle().text, "+12 ct");

    // A drag: the value enters the binding as a control change.
    e.getSlider (4)->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_EQ (state.getMicrotuning (4)->getValue(), -20.0f);
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_EQ (box().getSelectedId(), 0) << "the box shows \"Presets\"";

    choose (0); // "equal"
    EXPECT_EQ (selectedPreset(), 0);
    EXPECT_EQ (offsets(), Cents {});

    choose (3); // "pythagorean"; a double-click returns a slider to 0 as a control change
    const auto now = juce::Time::getCurrentTime();
    auto* slider2 = e.getSlider (2);
    slider2->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                                 0.0f, 0.0f, 0.0f, 0.0f, slider2, slider2, now, {}, now, 2, false));
    EXPECT_EQ (state.getMicrotuning (2)->getValue(), 0.0f);
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_EQ (slider2->getDoubleClickReturnValue(), 0.0);

    // Values applied by code (a restored project, automation) keep the preset.
    choose (4);
    state.getMicrotuning (5)->setValue (9.0f);
    EXPECT_EQ (selectedPreset(), 4);
}

TEST_F (MicrotuningEditorTest, OpeningKeepsTheOffsetsAProjectRestored)
{
    folder.writeValue ("<MicrotuningPresets><Preset Name=\"mine\" Tuning0=\"30\"/></MicrotuningPresets>");
    for (int restoredPreset : { 1, 6, 7, 1000, -1 })
    {
        SCOPED_TRACE (restoredPreset);
        editor.reset();
        setOffsets (7.0f);
        state.microtuningPreset.setValue (restoredPreset);

        makeEditor();
        pumpMessages (30);
        EXPECT_EQ (offsets(), Cents ({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 }));
        EXPECT_EQ (selectedPreset(), restoredPreset);
        EXPECT_EQ (editor->getSlider (0)->getValue(), 7.0);
    }
}

TEST_F (MicrotuningEditorTest, EveryRowIsTheListPositionOfItsPreset)
{
    folder.writeValue ("<MicrotuningPresets><Preset Tuning0=\"1\"/><Preset Name=\"x\" Tuning0=\"2\"/>"
                       "<Preset Name=\"y\" Tuning0=\"3\"/></MicrotuningPresets>");
    makeEditor();

    choose (7);
    EXPECT_EQ (rows().joinIntoString ("|"),
               "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|(unnamed)|x|y");
    EXPECT_EQ (box().getReadOnlyItems(), juce::Array<int> ({ 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (selectedPreset(), 7);
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f) << "the preset of row 7, \"x\"";

    // Deleting the unnamed row removes that preset; "x" moves up with its row.
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_FALSE (editor->deleteItem (box(), 0)) << "built-ins stay";
    popup->startDeleting();
    popup->deleteItem (6);
    settle();
    EXPECT_EQ (rows().joinIntoString ("|"), "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|x|y");
    EXPECT_EQ (selectedPreset(), 6);
    EXPECT_EQ (box().getText(), "x");
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f);

    // Another instance deletes "x": the next opening selects nothing, and the
    // offsets stay.
    auto other = folder.open();
    MicrotuningPresets otherStore (other.get());
    const auto list = otherStore.getPresets();
    ASSERT_TRUE (otherStore.deletePreset (list, 6));
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (rows().joinIntoString ("|"), "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|y");
    popup->select (-1);
    settle();
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f);

    // ... and when a preset before the selected one goes, the selection
    // follows its preset to the new row.
    ASSERT_TRUE (otherStore.savePreset ("z", Cents {}));
    choose (7);
    EXPECT_EQ (box().getText(), "z");
    ASSERT_TRUE (otherStore.deletePreset (otherStore.getPresets(), 6)); // "y"
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->select (-1);
    settle();
    EXPECT_EQ (box().getText(), "z");
    EXPECT_EQ (selectedPreset(), 6);
    EXPECT_EQ (offsets(), Cents {});

    // A choice applies the preset its row shows, even when another instance
    // changed the file while the popup was open.
    ASSERT_TRUE (otherStore.savePreset ("q", Cents { 5 }));
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (otherStore.deletePreset (otherStore.getPresets(), 6)); // "z"
    popup->select (7);
    settle();
    EXPECT_EQ (box().getText(), "q");
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 5.0f);
}

TEST_F (MicrotuningEditorTest, SavingSelectsTheNewPresetAtItsPositionInTheFile)
{
    makeEditor();
    setOffsets (4.0f);
    state.getMicrotuning (1)->setValue (-3.0f);
    const auto current = offsets();

    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // Meanwhile another instance saves a preset the rows do not show.
    auto other = folder.open();
    ASSERT_TRUE (MicrotuningPresets (other.get()).savePreset ("other", Cents {}));

    popup->startAdding();
    popup->getNameEditor().setText ("mine");
    popup->finishAdding (true);
    settle();

    EXPECT_EQ (rows().joinIntoString ("|"),
               "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|other|mine");
    EXPECT_EQ (selectedPreset(), 7);
    EXPECT_EQ (offsets(), current) << "the new preset holds the offsets it was saved from";
    const auto stored = MicrotuningPresets (folder.open().get()).getPresets();
    ASSERT_EQ (stored.size(), 8u);
    EXPECT_EQ (stored[7].name, "mine");
    EXPECT_EQ (stored[7].cents, current);

    EXPECT_FALSE (editor->saveItem (box(), {}));
}

TEST_F (MicrotuningEditorTest, ASaveThatCannotBeWrittenIsRefused)
{
    auto readOnly = folder.open (false);
    makeEditor (readOnly.get());
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->startAdding();
    popup->getNameEditor().setText ("mine");
    popup->finishAdding (true);
    settle();
    EXPECT_EQ (box().getNumItems(), 6) << "no row for a preset that was not stored";
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_FALSE (folder.file.exists());
}

TEST_F (MicrotuningEditorTest, TracksFollowTheReachedOutputDegrees)
{
    // Before opening: output degree 5 is reached by nobody (5 goes to 6).
    DegreeMapping m;
    m.setTarget (5, 6);
    mappingManager.setMapping (m);

    auto& e = makeEditor();
    for (int d = 0; d < 12; ++d)
        EXPECT_EQ (e.getSlider (d)->findColour (juce::Slider::trackColourId), d == 5 ? unlit : lit) << d;

    const juce::Colour marker { 0xffff0000u };
    e.getSlider (3)->setColour (juce::Slider::trackColourId, marker);

    m.setTarget (7, 8); // 7 unreached
    mappingManager.setMapping (m);
    EXPECT_EQ (e.getSlider (7)->findColour (juce::Slider::trackColourId), unlit);
    EXPECT_EQ (e.getSlider (3)->findColour (juce::Slider::trackColourId), marker) << "unchanged degrees are left alone";

    m.setTarget (7, 7);
    m.setActive (5, false); // 5 -> 6 inactive: 6 is still reached by itself
    mappingManager.setMapping (m);
    EXPECT_EQ (e.getSlider (7)->findColour (juce::Slider::trackColourId), lit);
    EXPECT_EQ (e.getSlider (6)->findColour (juce::Slider::trackColourId), lit);
    EXPECT_EQ (e.getSlider (3)->findColour (juce::Slider::trackColourId), marker);

    m.setActive (6, false);
    mappingManager.setMapping (m);
    EXPECT_EQ (e.getSlider (6)->findColour (juce::Slider::trackColourId), unlit);
}
