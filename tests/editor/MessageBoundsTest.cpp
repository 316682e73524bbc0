// Every message dialog the plug-in editor can show lies wholly inside the
// editor, its buttons and its text included, in every view where it can
// come up: the presets' messages (every problem, action and file verdict,
// naming a long settings path) in the microtuning view, and the about
// panel's messages in every view that has the help button.
#include "editor/MelvanePluginEditor.h"
#include "editor/MicrotuningPresetMessages.h"
#include "editor/Peer.h"
#include "model/plugin/MelvanePlugin.h"
#include "support/MessageLoop.h"
#include "support/ShownDialog.h"
#include "support/TemporaryHome.h"
#include "uikit/components/Dialog.h"
#include "uikit/components/InformationsPanel.h"
#include "uikit/components/PlatformServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;

namespace
{
juce::String withoutLineBreaks (const juce::String& s) { return s.removeCharacters ("\n"); }

// A path of the given length under a home folder of long names, with one
// name longer than a dialog's line, ending in the settings file's name.
juce::File longSettingsPath (int length)
{
    juce::String path ("/home/" + juce::String::repeatedString ("x", 90) + "/");
    const juce::String tail ("vantrel/Melvane/Melvane.settings");
    for (int i = 0; path.length() + tail.length() < length; ++i)
        path << "folder-" << i << "-of-a-deep-tree/";
    return juce::File (path + tail);
}

// Where a component of the editor lies in the editor's coordinates.
juce::Rectangle<int> inEditor (juce::Component& editor, juce::Component& c)
{
    return editor.getLocalArea (&c, c.getLocalBounds());
}

// No browser or shell is started: the manual and the website cannot be
// opened, so the about panel stays up with its messages.
struct NoBrowser : PlatformServices
{
    bool launchInDefaultBrowser (const juce::URL&) override { return false; }
    bool openWithDefaultApplication (const juce::File&) override { return false; }
};

class MessageBounds : public ::testing::Test
{
protected:
    void SetUp() override { PlatformServices::set (&services); }

    void TearDown() override
    {
        editor.reset();
        testsupport::settleMessageThread();
        PlatformServices::set (nullptr);
    }

    void open (int view)
    {
        editor.reset();
        processor->pluginState.selectedView.setValue (view);
        editor.reset (dynamic_cast<MelvanePluginEditor*> (processor->createEditorIfNeeded()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        testsupport::settleMessageThread();
        ASSERT_EQ (editor->getLocalBounds(), Peer::getViewSize (view));
    }

    juce::Button& helpButton() { return *editor->getPeer()->getComponentFactory().get<juce::Button> ("HelpButton"); }

    InformationsPanel* aboutPanel()
    {
        for (auto* child : editor->getChildren())
            if (auto* p = dynamic_cast<InformationsPanel*> (child); p != nullptr && p->isUp())
                return p;
        return nullptr;
    }

    // The dialog that is up over the editor: it lies inside the editor, so
    // do its buttons, side by side, and its message fits the area between
    // the title and the button row. The reason comes whole: only a settings
    // path too long for any dialog may be cut short. Then it is closed with
    // its first button (it goes from the message loop: waitUntilClosed).
    void checkAndClose (const juce::String& what, const juce::String& reason, bool shownWhole)
    {
        SCOPED_TRACE (what.toStdString());
        Dialog* dialog = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (dialog = testsupport::findShownDialog (*editor)) != nullptr; }));
        const auto editorArea = editor->getLocalBounds();
        EXPECT_TRUE (editorArea.contains (inEditor (*editor, *dialog))) << inEditor (*editor, *dialog).toString();
        ASSERT_GT (dialog->getNumButtons(), 0);
        for (int i = 0; i < dialog->getNumButtons(); ++i)
        {
            auto& button = *dialog->getButton (i);
            EXPECT_TRUE (editorArea.contains (inEditor (*editor, button))) << inEditor (*editor, button).toString();
            EXPECT_FALSE (button.getBounds().isEmpty());
            if (i > 0)
                EXPECT_FALSE (button.getBounds().intersects (dialog->getButton (i - 1)->getBounds()));
        }
        const auto area = dialog->getMessageArea();
        const auto* layout = dialog->getTextLayout();
        EXPECT_LE (layout->getWidth(), (float) dialog->getWidth() - 40.0f);
        EXPECT_LE (layout->getHeight(), area.getHeight());
        const auto shown = withoutLineBreaks (dialog->getShownText().getText());
        EXPECT_TRUE (shown.startsWith (withoutLineBreaks (reason))) << shown;
        if (shownWhole)
            EXPECT_EQ (shown, withoutLineBreaks (dialog->getText().getText()));

        closed.push_back (dialog);
        dialog->buttonClicked (dialog->getButton (0));
        EXPECT_FALSE (dialog->isUp());
    }

    // Runs the message loop until the dialogs closed so far have gone.
    void waitUntilClosed()
    {
        EXPECT_TRUE (pumpUntil ([this]
        { return std::all_of (closed.begin(), closed.end(), [] (const auto& d) { return d == nullptr; }); }));
        closed.clear();
    }

    std::vector<juce::Component::SafePointer<Dialog>> closed;
    NoBrowser services;
    testsupport::TemporaryHome home;
    std::unique_ptr<MelvanePlugin> processor = std::make_unique<MelvanePlugin>();
    std::unique_ptr<MelvanePluginEditor> editor;
};
} // namespace

TEST_F (MessageBounds, EveryMessageLiesInsideTheEditorInEveryViewItCanComeUpIn)
{
    // The settings paths: a long one, told in full, and the longest a path
    // can be, cut short after the reason.
    const std::vector<std::pair<juce::File, bool>> paths { { longSettingsPath (400), true },
                                                           { longSettingsPath (4095), false } };
    using Action = MicrotuningPresetMessages::Action;
    using Problem = MicrotuningPresets::Problem;
    using Verdict = SettingsFileScreen::Verdict;

    int presetMessages = 0, aboutMessages = 0;
    for (const int view : { Peer::simpleView, Peer::normalView, Peer::advancedView, Peer::microtuningView })
    {
        SCOPED_TRACE ("view " + std::to_string (view));
        open (view);

        // The presets' messages, where the presets box is.
        auto& microtuning = editor->getPeer()->getMicrotuningEditor();
        if (microtuning.isShowing())
        {
            // Every problem with every file verdict, those added later
            // included: both count up from 0, and values past the last are
            // told in texts that come once.
            std::set<juce::String> told;
            for (int problem = 1; problem < 32; ++problem)
                for (int verdict = 0; verdict < 32; ++verdict)
                    for (const auto action : { Action::save, Action::remove, Action::read })
                        for (const auto& [file, whole] : paths)
                        {
                            const MicrotuningPresets::Failure failure { (Problem) problem, (Verdict) verdict, file };
                            const auto message = MicrotuningPresetMessages::describe (action, failure);
                            if (! told.insert (message.title + "|" + message.text + "|" + message.file).second)
                                continue;
                            microtuning.tell (message);
                            checkAndClose (message.title + ": " + message.text, message.text, whole);
                            ++presetMessages;
                        }
            waitUntilClosed();
        }

        // The about panel's messages, where the help button is.
        if (helpButton().isShowing())
        {
            helpButton().triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return aboutPanel() != nullptr; }));
            auto* panel = aboutPanel();
            EXPECT_TRUE (editor->getLocalBounds().contains (inEditor (*editor, *panel)));
            const std::vector<std::pair<juce::Button*, const char*>> buttons {
                { &panel->getManualButton(), "Could not open user manual." },
                { &panel->getCopyButton(), "System information could not be copied to clipboard." }
            };
            for (const auto& [button, reason] : buttons)
            {
                button->triggerClick();
                checkAndClose (button->getButtonText(), reason, true);
                ++aboutMessages;
            }
            waitUntilClosed();
            panel->close (0);
            ASSERT_TRUE (pumpUntil ([&] { return aboutPanel() == nullptr; }));
        }
    }
    EXPECT_GT (presetMessages, 50);
    EXPECT_EQ (aboutMessages, 4) << "two messages in each of the two views with the help button";
}
