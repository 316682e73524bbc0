/*
 * Tests the microtuning editor by building it on the desktop over a plug-in state, a mapping
 * manager and a settings file, then driving its presets box through the popup and its sliders
 * through control changes. Popup choices arrive through posted messages, so each action opens the
 * popup, acts on it and settles the message loop before the state is checked. The tests cover
 * slider layout and ranges, and how the stored preset position follows choices, cent edits, host
 * changes, deletions and changes that another instance makes to the file. They also check saves
 * into the file, including one refused by an unwritable file, and track colours that follow which
 * output degrees the mapping reaches.
 */
#include "editor/MicrotuningEditor.h"

#include "model/settings/SettingsFolder.h"
#include "support/MessageLoop.h"
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;

namespace
{
using Cents = std::array<float, 12>;

// The track colours expected for an output degree that the mapping reaches (lit) or does not reach
// (unlit).
const juce::Colour lit { 0xffa5d2ffu };
const juce::Colour unlit { 0xff4d4d4du };

class MicrotuningEditorTest : public testing::Test
{
protected:
    // Destroys the editor at the end of each test; tests that loop over cases also reset it
    // themselves before building the next one.
    void TearDown() override { editor.reset(); }

    // Replaces any earlier editor, then adds it to the desktop and shows it. settingsFile may be a
    // file the editor cannot write, as in the refused-save test.
    MicrotuningEditor& makeEditor (juce::PropertiesFile* settingsFile)
    {
        editor = std::make_unique<MicrotuningEditor> (mappingManager, state, settingsFile);
        editor->setBounds (100, 100, 474, 380);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return *editor;
    }
    // Uses the fixture's settings file, which is opened from the temporary folder.
    MicrotuningEditor& makeEditor() { return makeEditor (settings.get()); }

    EditableComboBox& box() { return editor->getPresetsBox(); }

    // Opens the presets popup as a click on the box does.
    EditablePopupMenu* openPopup()
    {
        box().showPopup();
        // The popup appears asynchronously. This returns null if it has not appeared within the
        // wait, and every caller asserts against that.
        pumpUntil ([this] { return box().getPopup() != nullptr; }, 10000);
        return box().getPopup();
    }

    // Lets a closing popup hand its choice to the box and the binding: the
    // popup's end, the box's change notice and the binding's update are each
    // a posted message, delivered in order before a marker posted after them.
    void settle()
    {
        ASSERT_TRUE (pumpUntil ([this] { return box().getPopup() == nullptr; }, 10000));
        drainMessages();
    }

    static void drainMessages()
    {
        // One marker only waits for messages already queued; messages posted while those run come
        // after it. Four rounds deliver chains up to that depth.
        for (int round = 0; round < 4; ++round)
        {
            // The shared flag outlives this frame, so a marker that runs after a timed-out wait
            // still writes to valid memory.
            auto done = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([done] { *done = true; });
            ASSERT_TRUE (pumpUntil ([done] { return *done; }, 10000));
        }
    }

    // The row is a box row, which equals the preset's list position; rows 0 to 5 are the
    // built-ins.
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

    // A value of -1 means no preset. The value may also lie beyond the list, as 1000 does in the
    // tests.
    int selectedPreset() const { return state.microtuningPreset.getValue(); }

    juce::StringArray rows()
    {
        juce::StringArray texts;
        for (int i = 0; i < box().getNumItems(); ++i)
            texts.add (box().getItemText (i));
        return texts;
    }

    // Declared before settings, so the folder exists when the settings file is opened from it.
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
    // Walking from degree 11 down, each slider's top must lie below the one before, starting from
    // the bottom of the box.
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
    // Only degrees 0 to 11 have sliders; index 12 gives null.
    EXPECT_EQ (e.getSlider (12), nullptr);
    // The popup reaches from the top of the box to the bottom of the lowest slider, which belongs
    // to degree 0.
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
    // The second built-in puts degree 1 at 12 cents.
    EXPECT_EQ (slider1->getValue(), 12.0);
    // Painting makes the look-and-feel format the value: a plus sign for positive values, then the
    // " ct" suffix.
    e.createComponentSnapshot (e.getLocalBounds()); // the slider draws its value text
    auto* lf = dynamic_cast<LinearSliderLookAndFeel*> (&slider1->getLookAndFeel());
    ASSERT_NE (lf, nullptr);
    EXPECT_EQ (lf->getStyle().text, "+12 ct");

    // A drag: the value enters the binding as a control change.
    e.getSlider (4)->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_EQ (state.getMicrotuning (4)->getValue(), -20.0f);
    // A control change clears the stored preset to -1, and the box falls back to its "Presets"
    // text.
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_EQ (box().getSelectedId(), 0) << "the box shows \"Presets\"";

    choose (0); // "equal"
    EXPECT_EQ (selectedPreset(), 0);
    EXPECT_EQ (offsets(), Cents {});

    choose (3); // "pythagorean"; a double-click returns a slider to 0 as a control change
    const auto now = juce::Time::getCurrentTime();
    auto* slider2 = e.getSlider (2);
    // A synthetic double-click with a click count of 2, sent straight to the slider.
    slider2->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                                 0.0f, 0.0f, 0.0f, 0.0f, slider2, slider2, now, {}, now, 2, false));
    EXPECT_EQ (state.getMicrotuning (2)->getValue(), 0.0f);
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_EQ (slider2->getDoubleClickReturnValue(), 0.0);

    // Values applied by code (a restored project, automation) keep the preset.
    choose (4);
    // Setting the parameter directly takes the code path, not the control path, so preset 4 stays
    // selected.
    state.getMicrotuning (5)->setValue (9.0f);
    EXPECT_EQ (selectedPreset(), 4);
}

TEST_F (MicrotuningEditorTest, OpeningKeepsTheOffsetsAProjectRestored)
{
    folder.writeValue ("<MicrotuningPresets><Preset Name=\"mine\" Tuning0=\"30\"/></MicrotuningPresets>");
    // There is one user preset, "mine" at position 6, so 7 and 1000 lie beyond the list and -1
    // means none. In every case, opening must keep the offsets of 7 cents.
    for (int restoredPreset : { 1, 6, 7, 1000, -1 })
    {
        SCOPED_TRACE (restoredPreset);
        // The old editor goes before the state changes, so it cannot react to them.
        editor.reset();
        setOffsets (7.0f);
        state.microtuningPreset.setValue (restoredPreset);

        makeEditor();
        drainMessages();
        EXPECT_EQ (offsets(), Cents ({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 }));
        EXPECT_EQ (selectedPreset(), restoredPreset);
        EXPECT_EQ (editor->getSlider (0)->getValue(), 7.0);
    }
}

// MicrotuningPreset against what happens to the box: the box shows the
// preset at the stored position from the start, and only a choice in the box
// (a deletion there that moves or removes the chosen row included), a cent
// edit through a control or the host change the position.
TEST_F (MicrotuningEditorTest, OnlyAChoiceAnEditOrTheHostChangeTheStoredPreset)
{
    const juce::String stored = "<MicrotuningPresets><Preset Name=\"mine\" Tuning0=\"30\"/>"
                                "<Preset Name=\"other\" Tuning0=\"-20\"/></MicrotuningPresets>";
    // Opens its own properties file on the same path, as another plug-in instance would. The
    // editor sees the change only when it reads the file again.
    const auto otherInstance = [this] (const std::function<void (MicrotuningPresets&)>& change)
    {
        auto file = folder.open();
        MicrotuningPresets store (file.get());
        change (store);
    };
    const auto closePopup = [this]
    {
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);
        // Selecting -1 closes the popup without a choice.
        popup->select (-1);
        settle();
    };
    const auto deleteRow = [this] (int row)
    {
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr);
        // The popup must be put in delete mode before a row can be deleted.
        popup->startDeleting();
        popup->deleteItem (row);
        settle();
    };

    struct Case
    {
        const char* what;
        int before;
        std::function<void()> action;
        int after;
        const char* shown; // the selected row's text, "" for none
    };
    // The file holds "mine" at row 6 and "other" at row 7. Deleting row 6 while 7 is chosen moves
    // "other" to 6, so the stored position becomes 6. When another instance deletes row 6, only
    // "other" is left, at row 6; the stored 7 now lies beyond the list and nothing is shown.
    // Saving appends "new" at row 8.
    const std::vector<Case> cases {
        { "opening", 3, [] {}, 3, "pythagorean" },
        { "opening on a user preset", 7, [] {}, 7, "other" },
        { "opening beyond the list", 1000, [] {}, 1000, "" },
        { "opening with none", -1, [] {}, -1, "" },
        { "popup opened and closed", 3, closePopup, 3, "pythagorean" },
        { "popup opened and closed twice", 7, [&] { closePopup(); closePopup(); }, 7, "other" },
        { "another instance adds a preset", 7,
          [&] { otherInstance ([] (MicrotuningPresets& p) { p.savePreset ("added", {}); }); closePopup(); }, 7, "other" },
        { "another instance deletes a preset before it", 7,
          [&] { otherInstance ([] (MicrotuningPresets& p) { p.deletePreset (p.getPresets(), 6); }); closePopup(); }, 7, "" },
        { "a choice", 3, [this] { choose (1); }, 1, "pure" },
        { "choosing the same row", 7, [this] { choose (7); }, 7, "other" },
        { "a cent edit through a slider", 3, [this] { editor->getSlider (2)->setValue (9.0, juce::sendNotificationSync); }, -1, "" },
        { "an offset set by code", 3, [this] { state.getMicrotuning (2)->setValue (9.0f); }, 3, "pythagorean" },
        { "the host", 3, [this] { state.microtuningPreset.setValue (4); }, 4, "werckmeister" },
        { "deleting a row before it", 7, [&] { deleteRow (6); }, 6, "other" },
        { "deleting the chosen row", 7, [&] { deleteRow (7); }, -1, "" },
        { "deleting a row after it", 6, [&] { deleteRow (7); }, 6, "mine" },
        { "saving a preset", 3,
          [this]
          {
              auto* popup = openPopup();
              ASSERT_NE (popup, nullptr);
              popup->startAdding();
              popup->getNameEditor().setText ("new");
              popup->finishAdding (true);
              settle();
          },
          8, "new" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.reset();
        folder.writeValue (stored);
        // The position is stored before the editor exists, as a restored project would leave it.
        state.microtuningPreset.setValue (c.before);

        makeEditor();
        drainMessages();
        EXPECT_EQ (selectedPreset(), c.before) << "opening changes nothing";
        c.action();
        drainMessages();
        EXPECT_EQ (selectedPreset(), c.after);
        EXPECT_EQ (box().getText(), c.shown);
        // The box selects no row exactly when no text is expected; otherwise it selects the stored
        // position.
        EXPECT_EQ (box().getSelectedItemIndex(), juce::String (c.shown).isEmpty() ? -1 : c.after);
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
    // Rows 0 to 5 are the built-ins and cannot be edited.
    EXPECT_EQ (box().getReadOnlyItems(), juce::Array<int> ({ 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (selectedPreset(), 7);
    // Row 7 holds "x", whose Tuning0 is 2.
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f) << "the preset of row 7, \"x\"";

    // Deleting the unnamed row removes that preset; "x" moves up with its row.
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // The editor's listener refuses to delete a built-in row.
    EXPECT_FALSE (editor->deleteItem (box(), 0)) << "built-ins stay";
    popup->startDeleting();
    popup->deleteItem (6);
    settle();
    EXPECT_EQ (rows().joinIntoString ("|"), "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|x|y");
    EXPECT_EQ (selectedPreset(), 6);
    EXPECT_EQ (box().getText(), "x");
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f);

    // Another instance deletes "x": the next opening shows the preset now at
    // the stored position, and neither the position nor the offsets change.
    auto other = folder.open();
    // A second store on its own copy of the file. deletePreset is given the list it read together
    // with the row to remove.
    MicrotuningPresets otherStore (other.get());
    const auto list = otherStore.getPresets();
    ASSERT_TRUE (otherStore.deletePreset (list, 6));
    // Opening the popup reads the file again: "x" is gone and "y" has moved up to row 6.
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (rows().joinIntoString ("|"), "equal|pure|mean tone|pythagorean|werckmeister|kirnberger|y");
    popup->select (-1);
    settle();
    // The position stays at 6, now showing "y". The offsets keep the 2 cents taken from "x".
    EXPECT_EQ (selectedPreset(), 6);
    EXPECT_EQ (box().getText(), "y");
    EXPECT_EQ (state.getMicrotuning (0)->getValue(), 2.0f);

    // When the list grows shorter than the stored position, the box shows
    // no row, and the position is kept for the list as it may grow again.
    ASSERT_TRUE (otherStore.savePreset ("z", Cents {}));
    choose (7);
    EXPECT_EQ (box().getText(), "z");
    // "z" moves to row 6, leaving the stored 7 beyond the list.
    ASSERT_TRUE (otherStore.deletePreset (otherStore.getPresets(), 6)); // "y"
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->select (-1);
    settle();
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (selectedPreset(), 7);
    EXPECT_EQ (offsets(), Cents {});

    // A choice applies the preset its row shows, even when another instance
    // changed the file while the popup was open.
    choose (0);
    // The file now holds "z" at row 6 and "q" at row 7, and the popup shows those rows. Deleting
    // "z" then moves "q" to position 6 in the file before row 7 is picked.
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
    // Saved after the popup opened, so "other" takes position 6 in the file and "mine" comes after
    // it at 7.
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

    // A save with an empty name is refused.
    EXPECT_FALSE (editor->saveItem (box(), {}));
}

TEST_F (MicrotuningEditorTest, ASaveThatCannotBeWrittenIsRefused)
{
    // The file is opened with false, as the unwritable file this test saves into.
    auto readOnly = folder.open (false);
    makeEditor (readOnly.get());
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    popup->startAdding();
    popup->getNameEditor().setText ("mine");
    popup->finishAdding (true);
    settle();
    // Six rows, which are only the built-ins, and the settings file is never created.
    EXPECT_EQ (box().getNumItems(), 6) << "no row for a preset that was not stored";
    EXPECT_EQ (selectedPreset(), -1);
    EXPECT_FALSE (folder.file.exists());
}

TEST_F (MicrotuningEditorTest, TracksFollowTheReachedOutputDegrees)
{
    // Before opening: output degree 5 is reached by nobody (5 goes to 6).
    DegreeMapping m;
    // Degree 5 maps to 6, so no mapping leads to output degree 5.
    m.setTarget (5, 6);
    mappingManager.setMapping (m);

    auto& e = makeEditor();
    for (int d = 0; d < 12; ++d)
        EXPECT_EQ (e.getSlider (d)->findColour (juce::Slider::trackColourId), d == 5 ? unlit : lit) << d;

    const juce::Colour marker { 0xffff0000u };
    // A marker colour on slider 3 shows whether an update repaints degrees whose state did not
    // change.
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

    // With the mappings of both 5 and 6 inactive, no active mapping leads to 6.
    m.setActive (6, false);
    mappingManager.setMapping (m);
    EXPECT_EQ (e.getSlider (6)->findColour (juce::Slider::trackColourId), unlit);
}
