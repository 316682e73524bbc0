#include "editor/EditorCommands.h"

#include "editor/EditorTestSupport.h"
#include "editor/ImageWidgets.h"
#include "editor/PreferencePanel.h"
#include "model/databinding/TestProcessor.h"
#include "uikit/components/InformationsPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vantrel::melvane;

namespace
{
// An editor with a main view and a footer button inside, as the plug-in's.
struct TestEditor : juce::AudioProcessorEditor
{
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        addAndMakeVisible (view);
        view.addAndMakeVisible (footerButton);
        setSize (474, 453);
        view.setBounds (getLocalBounds());
        footerButton.setBounds (10, 420, 30, 30);
    }
    juce::Component view;
    juce::TextButton footerButton;
};

juce::ApplicationCommandTarget::InvocationInfo invocationFrom (juce::Component* origin, juce::CommandID id)
{
    juce::ApplicationCommandTarget::InvocationInfo info (id);
    info.originatingComponent = origin;
    return info;
}

template <typename Panel>
Panel* modalPanel()
{
    return dynamic_cast<Panel*> (juce::Component::getCurrentlyModalComponent());
}

// Runs the message loop until everything posted before the call has been
// delivered.
void deliverPosted()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    EXPECT_TRUE (testsupport::pumpUntil ([delivered] { return *delivered; }, 10000));
}
} // namespace

TEST (EditorCommands, AreAlwaysEnabledUnderTheirIds)
{
    PluginState state;
    ShowPreferencePanelCommand preferences (state);
    ShowInfoPanelCommand info ({});
    EXPECT_EQ (preferences.getCommandID(), 90001);
    EXPECT_EQ (info.getCommandID(), 90002);

    for (vantrel::CommandBase* command : { (vantrel::CommandBase*) &preferences, (vantrel::CommandBase*) &info })
    {
        juce::ApplicationCommandInfo commandInfo (command->getCommandID());
        commandInfo.setActive (false);
        commandInfo.description = "kept";
        command->getCommandInfo (commandInfo);
        EXPECT_EQ (commandInfo.flags & juce::ApplicationCommandInfo::isDisabled, 0);
        EXPECT_EQ (commandInfo.description, "kept");
        EXPECT_TRUE (commandInfo.shortName.startsWith ("vantrel::melvane::Show")) << commandInfo.shortName;
    }
}

TEST (EditorCommands, FindTheEditorFromTheInvocation)
{
    testsupport::TestProcessor processor;
    TestEditor editor (processor);
    EXPECT_EQ (getEditorOfInvocation (invocationFrom (&editor.footerButton, 90001)), &editor);
    EXPECT_EQ (getEditorOfInvocation (invocationFrom (&editor.view, 90001)), &editor);
    EXPECT_EQ (getEditorOfInvocation (invocationFrom (&editor, 90001)), nullptr) << "the origin itself is not tested";
    EXPECT_EQ (getEditorOfInvocation (invocationFrom (nullptr, 90001)), nullptr);
    juce::Component loose;
    EXPECT_EQ (getEditorOfInvocation (invocationFrom (&loose, 90001)), nullptr);
}

//==============================================================================
// The preferences command over an editor in a desktop window. The command
// shows the panel and returns; the tests then act on it as a user or a host
// would.
class PreferenceCommand : public ::testing::Test
{
protected:
    PreferenceCommand()
    {
        state.midiQuantizationRange.setValue (3, 0);
        state.midiInputIsActive.setValue (true, 0);
        state.setMapPointParametersOnMidiInput.setValue (false, 0);
        window.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (120, 90);
    }

    ~PreferenceCommand() override
    {
        editor.reset();
        deliverPosted();
    }

    // Triggers the command as the footer button does; returns the panel
    // it left open.
    PreferencePanel* perform()
    {
        EXPECT_TRUE (command.perform (invocationFrom (&editor->footerButton, 90001)));
        return findOpenPreferencePanel (editor.get());
    }

    // The result the modal framework reports when the panel has closed.
    static std::shared_ptr<std::optional<int>> watchResult (PreferencePanel& panel)
    {
        auto result = std::make_shared<std::optional<int>>();
        panel.attachCallback (juce::ModalCallbackFunction::create ([result] (int r) { *result = r; }));
        return result;
    }

    static void click (PreferencePanel& panel, const char* name)
    {
        panel.getFactory().get<juce::Button> (name)->triggerClick();
    }

    int preferencePanelsOverEditor() const
    {
        int n = 0;
        for (auto* child : editor->getChildren())
            n += dynamic_cast<PreferencePanel*> (child) != nullptr;
        return n;
    }

    PluginState state; // outlives the editor and its panel
    testsupport::TestProcessor processor;
    editortest::Window window { 700, 600 };
    std::unique_ptr<TestEditor> editor = std::make_unique<TestEditor> (processor);
    ShowPreferencePanelCommand command { state };
};

TEST_F (PreferenceCommand, ReturnsAtOnceWithOnePanelModalOverTheEditor)
{
    juce::Component::SafePointer<PreferencePanel> panel (perform());
    ASSERT_NE (panel, nullptr) << "up when perform returns";
    EXPECT_EQ (panel->getParentComponent(), editor.get());
    EXPECT_EQ (panel->getBounds().getCentre(), editor->getLocalBounds().getCentre());
    EXPECT_TRUE (editor->getLocalBounds().contains (panel->getBounds()));

    // Modal over the editor: a click on the footer button meets the
    // blocker. The framework's modal state stays free, so a host closing
    // the editor finds nothing in its way.
    const auto onFooterButton = editor->getLocalPoint (&editor->footerButton, juce::Point<int> (5, 5));
    EXPECT_EQ (editor->getComponentAt (onFooterButton), panel->getBlocker());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The message loop runs on with the panel up; a second trigger brings
    // the same panel forward instead of opening another.
    deliverPosted();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (perform(), panel.getComponent());
    EXPECT_EQ (preferencePanelsOverEditor(), 1);

    // Escape does not close it; Cancel does, and it goes.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (panel->isUp());
    click (*panel, "CancelButton");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
    EXPECT_EQ (editor->getComponentAt (onFooterButton), &editor->footerButton);

    // Closed, it opens anew.
    panel = perform();
    ASSERT_NE (panel, nullptr);
    click (*panel, "CancelButton");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
}

// With a staged change of every value: what each way out of the panel
// writes, whether the panel stays and the result it closes with.
TEST_F (PreferenceCommand, OnlyOkAndApplyWrite)
{
    struct Case
    {
        const char* action; // a button of the panel, or "close editor"
        bool writes, staysOpen;
        int result;
    };
    const Case cases[] = {
        { "OkButton", true, false, PreferencePanel::okResult },
        { "ApplyButton", true, true, 0 },
        { "CancelButton", false, false, PreferencePanel::cancelResult },
        { "close editor", false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        state.midiQuantizationRange.setValue (3, 0);
        state.midiInputIsActive.setValue (true, 0);
        state.setMapPointParametersOnMidiInput.setValue (false, 0);
        if (editor == nullptr)
        {
            editor = std::make_unique<TestEditor> (processor);
            window.addAndMakeVisible (*editor);
        }

        juce::Component::SafePointer<PreferencePanel> panel (perform());
        ASSERT_NE (panel, nullptr);
        const auto result = watchResult (*panel);
        auto& factory = panel->getFactory();
        factory.get<juce::ComboBox> ("MidiQuantizationRangeComboBox")->setSelectedId (5, juce::sendNotificationSync);
        factory.get<juce::Button> ("MIDIInputButton")->setToggleState (false, juce::sendNotificationSync);
        factory.get<juce::Button> ("MIDIToHostPropagationButton")->setToggleState (true, juce::sendNotificationSync);
        auto* apply = factory.get<juce::Button> ("ApplyButton");
        ASSERT_TRUE (apply->isEnabled());

        if (juce::String (c.action) == "close editor")
        {
            editor.reset(); // the host closes its window
            EXPECT_EQ (panel, nullptr) << "goes with the editor";
        }
        else
        {
            click (*panel, c.action);
            if (c.staysOpen)
                EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! apply->isEnabled(); }, 10000));
            else
                EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
        }

        EXPECT_EQ (state.midiQuantizationRange.getValue(), c.writes ? 5 : 3);
        EXPECT_EQ (state.midiInputIsActive.getValue(), ! c.writes);
        EXPECT_EQ (state.setMapPointParametersOnMidiInput.getValue(), c.writes);

        if (c.staysOpen)
        {
            ASSERT_NE (panel, nullptr);
            EXPECT_TRUE (panel->isUp());
            EXPECT_FALSE (apply->isEnabled());
            factory.get<juce::ComboBox> ("MidiQuantizationRangeComboBox")->setSelectedId (2, juce::sendNotificationSync);
            EXPECT_TRUE (apply->isEnabled()) << "a further change offers Apply again";
            click (*panel, "CancelButton");
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
            EXPECT_EQ (state.midiQuantizationRange.getValue(), 5) << "Cancel after Apply keeps what Apply wrote";
            EXPECT_EQ (*result, std::optional<int> (PreferencePanel::cancelResult));
        }
        else
        {
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return result->has_value(); }, 10000));
            EXPECT_EQ (*result, std::optional<int> (c.result));
        }
        if (editor != nullptr)
            EXPECT_EQ (findOpenPreferencePanel (editor.get()), nullptr);
        deliverPosted();
    }
}

// Without an editor around the triggering component the panel goes on the
// desktop, still modal and still alone.
TEST_F (PreferenceCommand, WithoutAnEditorItIsShownOnTheDesktop)
{
    EXPECT_TRUE (command.perform (invocationFrom (nullptr, 90001)));
    juce::Component::SafePointer<PreferencePanel> panel (modalPanel<PreferencePanel>());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isOnDesktop());
    EXPECT_TRUE (command.perform (invocationFrom (nullptr, 90001)));
    EXPECT_EQ (modalPanel<PreferencePanel>(), panel.getComponent());
    EXPECT_EQ (findOpenPreferencePanel (nullptr), panel.getComponent());
    click (*panel, "CancelButton");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
}

TEST (EditorCommands, EachHelpClickShowsItsOwnAboutPanel)
{
    testsupport::TestProcessor processor;
    editortest::Window window (700, 600);
    TestEditor editor (processor);
    window.addAndMakeVisible (editor);
    const auto aboutPanel = [&editor]() -> vantrel::InformationsPanel*
    {
        for (auto* child : editor.getChildren())
            if (auto* panel = dynamic_cast<vantrel::InformationsPanel*> (child); panel != nullptr && panel->isUp())
                return panel;
        return nullptr;
    };

    ShowInfoPanelCommand command ({ "Melvane", "1.3.5", "https://example.invalid", "", "" });
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (command.perform (invocationFrom (&editor.footerButton, 90002)));
        juce::Component::SafePointer<vantrel::InformationsPanel> panel (aboutPanel());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getParentComponent(), &editor);
        auto* lf = dynamic_cast<AppLogoLookAndFeel*> (&panel->getLookAndFeel());
        ASSERT_NE (lf, nullptr);
        EXPECT_EQ (lf->getProductInformation().websiteAddress, "https://example.invalid");
        // Modal over the editor alone: nothing in the way of a host that
        // closes the editor now.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ (editor.getComponentAt (editor.getLocalPoint (&editor.footerButton, juce::Point<int> (5, 5))),
                   panel->getBlocker());
        panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // dismissed: the panel deletes itself
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel == nullptr; }, 10000));
    }

    // A click on the editor outside it dismisses it at once.
    EXPECT_TRUE (command.perform (invocationFrom (&editor.footerButton, 90002)));
    juce::Component::SafePointer<vantrel::InformationsPanel> panel (aboutPanel());
    ASSERT_NE (panel, nullptr);
    panel->getBlocker()->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                                      0.0f, 0.0f, 0.0f, 0.0f, panel->getBlocker(), panel->getBlocker(),
                                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                                      false));
    EXPECT_EQ (panel, nullptr);
    deliverPosted();
}
