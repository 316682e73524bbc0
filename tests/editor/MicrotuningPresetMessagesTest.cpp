// What the user is told when the user presets cannot be read or changed,
// through the plug-in's own editor in the microtuning view: the message
// dialog over the editor names the reason and the settings file, the file
// is left as it was, and nothing is shown when nothing failed.
#include "editor/MicrotuningPresetMessages.h"

#include "editor/EditorTestSupport.h"
#include "editor/MelvanePluginEditor.h"
#include "editor/Peer.h"
#include "model/plugin/MelvanePlugin.h"
#include "model/plugin/SettingsFileLock.h"
#include "model/plugin/SettingsFileMaker.h"
#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/EditablePopupMenu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;
namespace files = testsupport::settingsfiles;

namespace
{
juce::String presetsOf (int count, const juce::String& each)
{
    return "<MicrotuningPresets>" + juce::String::repeatedString (each, count) + "</MicrotuningPresets>";
}

// Writes the settings file with one presets value, as the plug-in writes it.
void writePresetsValue (const juce::String& value)
{
    auto options = getSettingsOptions (true);
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (options);
    settings.setValue (MicrotuningPresets::settingsKey, value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

class PresetMessages : public ::testing::Test
{
protected:
    void TearDown() override { close(); }

    void open()
    {
        processor->pluginState.selectedView.setValue (Peer::microtuningView);
        editor.reset (dynamic_cast<MelvanePluginEditor*> (processor->createEditorIfNeeded()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        testsupport::settleMessageThread();
    }

    void close()
    {
        editor.reset();
        testsupport::settleMessageThread();
    }

    EditableComboBox& box() { return editor->getPeer()->getMicrotuningEditor().getPresetsBox(); }
    EditablePopupMenu* popup() { return box().getPopup(); }

    // The message dialog up over the editor, if any; neither it nor the
    // list is ever in the framework's global modal state.
    Dialog* dialog()
    {
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        for (auto* child : editor->getChildren())
            if (auto* d = dynamic_cast<Dialog*> (child); d != nullptr && d->isUp())
                return d;
        return nullptr;
    }

    // Clicks the box: either the list or a message comes.
    void clickBox()
    {
        editortest::Window::clickOn (box());
        ASSERT_TRUE (pumpUntil ([this] { return popup() != nullptr || dialog() != nullptr; }));
        testsupport::settleMessageThread();
    }

    void closeList()
    {
        popup()->select (-1);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    // Saves the current offsets under a name through the open list.
    void save (const juce::String& name)
    {
        ASSERT_NE (popup(), nullptr);
        popup()->startAdding();
        popup()->getNameEditor().setText (name, false);
        popup()->finishAdding (true);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    void remove (int row)
    {
        ASSERT_NE (popup(), nullptr);
        popup()->startDeleting();
        popup()->deleteItem (row);
        ASSERT_TRUE (pumpUntil ([this] { return popup() == nullptr; }));
        testsupport::settleMessageThread();
    }

    // The dialog's title and text, then it is acknowledged with its button
    // (or dismissed with Escape).
    juce::String acknowledge (bool withEscape = false)
    {
        auto* d = dialog();
        if (d == nullptr)
            return "(no message)";
        // The file's path is broken into lines where it is too wide.
        const auto said = d->getTitle().getText() + "|" + d->getText().getText().removeCharacters ("\n");
        EXPECT_EQ (d->getParentComponent(), editor.get()) << "over the whole editor";
        EXPECT_EQ (d->getNumButtons(), 1);
        juce::Component::SafePointer<Dialog> gone (d);
        if (withEscape)
            d->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            d->getButton (0)->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return gone == nullptr; }));
        testsupport::settleMessageThread();
        return said;
    }

    int userRows() { return box().getNumItems() - MicrotuningPresets::numBuiltIns; }

    testsupport::TemporaryHome home;
    const juce::File file = getSettingsOptions (true).getDefaultFile();
    std::unique_ptr<MelvanePlugin> processor = std::make_unique<MelvanePlugin>();
    std::unique_ptr<MelvanePluginEditor> editor;
};
} // namespace

// A settings file or presets value that cannot be read: the first click on
// the presets box says so, with the reason and the file, instead of opening
// the list; from then on the list opens, with the built-ins, without a word.
TEST_F (PresetMessages, OpeningTheListTellsOncePerEditorWhyTheUserPresetsCannotBeRead)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "a file of 50,000 keys", [this] { files::write (file, files::manyKeys (50000)); }, "more than 1000 settings" },
        { "a file larger than the screen reads", [this] { files::write (file, files::compressedHugeValue ("x", 5)); },
          "expands to more than 4 MiB" },
        { "262,000 empty presets in about a kilobyte", [] { writePresetsValue (presetsOf (262000, "<a/>")); },
          "more than 6,000 user presets" },
        { "a value one character too long",
          []
          {
              const auto empty = presetsOf (1, "<a Name=\"\"/>");
              writePresetsValue (presetsOf (1, "<a Name=\"" + juce::String::repeatedString ("n", MicrotuningPresets::maximumStoredLength + 1 - empty.length()) + "\"/>"));
          },
          "more than 1,048,576 characters" },
        { "a value that is not XML", [] { writePresetsValue ("<MicrotuningPresets><a"); }, "damaged" },
    };

    for (const auto& c : cases)
        for (const bool withEscape : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (withEscape ? ", message dismissed" : ", message acknowledged"));
            file.deleteFile();
            c.write();
            const auto before = bytesOf (file);
            ASSERT_GT (before.getSize(), 0u);

            open();
            clickBox();
            EXPECT_EQ (popup(), nullptr) << "the message comes first";
            const auto said = acknowledge (withEscape);
            EXPECT_TRUE (said.startsWith ("User presets unavailable|")) << said;
            EXPECT_TRUE (said.contains (c.reason)) << said;
            EXPECT_TRUE (said.contains (file.getFullPathName())) << said;
            // From then on a click opens the list, without a word.
            for (int opening = 0; opening < 2; ++opening)
            {
                clickBox();
                ASSERT_NE (popup(), nullptr);
                EXPECT_EQ (dialog(), nullptr) << "told once per editor";
                EXPECT_EQ (userRows(), 0);
                closeList();
            }
            close();
            EXPECT_TRUE (bytesOf (file) == before) << "never rewritten";
        }
}

// A refused save or deletion says why, names the file and leaves it as it
// was; a change that works says nothing.
TEST_F (PresetMessages, ARefusedChangeTellsWhyAndLeavesTheFileAlone)
{
    // The largest value that still takes one more preset as the store
    // writes it: the next one would not fit.
    const auto presetText = [] (const juce::String& name)
    {
        juce::XmlElement e ("Preset");
        e.setAttribute ("Name", name);
        for (int d = 0; d < 12; ++d)
            e.setAttribute ("Tuning" + juce::String (d), 0.0);
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };

    struct Case
    {
        const char* what;
        std::function<void()> before;      // after the list has opened
        std::function<void()> act;
        const char* said;                  // empty: nothing is said, the change is stored
    };
    std::unique_ptr<SettingsFileLock> lockedElsewhere;
    const std::vector<Case> cases {
        { "a save that works", [] {}, [this] { save ("fine"); }, "" },
        { "the file's lock held elsewhere",
          [&] { lockedElsewhere = std::make_unique<SettingsFileLock> (file); ASSERT_TRUE (lockedElsewhere->lock()); },
          [this] { save ("waits"); }, "Preset not saved|The settings file is in use by another program" },
        { "a name too long to store", [] {},
          [this] { save (juce::String::repeatedString ("n", MicrotuningPresets::maximumStoredLength)); },
          "Preset not saved|The presets would no longer fit" },
        // Written as character references: several times longer stored.
        { "a non-ASCII name that grows too long to store", [] {},
          [this] { save (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\x97\xa5"), 150000)); },
          "Preset not saved|The presets would no longer fit" },
        { "a file damaged after the list opened", [this] { files::write (file, files::manyKeys (50000)); },
          [this] { save ("late"); }, "Preset not saved|The settings file cannot be read safely: it holds more than 1000 settings" },
        { "a preset another instance deleted",
          [] { writePresetsValue (presetsOf (1, "<Preset Name=\"other\"/>")); }, // "kept" is gone
          [this] { remove (MicrotuningPresets::numBuiltIns); },
          "Preset not deleted|The preset is no longer in the settings file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        writePresetsValue (presetsOf (1, presetText ("kept")));
        open();
        clickBox();
        ASSERT_NE (popup(), nullptr);
        c.before();
        const auto before = bytesOf (file);
        c.act();
        if (juce::String (c.said).isEmpty())
        {
            EXPECT_EQ (dialog(), nullptr);
            juce::PropertiesFile settings (getSettingsOptions (true));
            const auto stored = MicrotuningPresets (&settings).getPresets();
            EXPECT_EQ (stored.back().name, "fine");
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([this] { return dialog() != nullptr; }));
            const auto said = acknowledge();
            EXPECT_TRUE (said.startsWith (c.said)) << said;
            EXPECT_TRUE (said.contains (file.getFullPathName())) << said;
            EXPECT_TRUE (bytesOf (file) == before) << "left as it was";
        }
        lockedElsewhere.reset();
        close();
    }
}
