#include "editor/EditorCommands.h"

#include "editor/EditorTestSupport.h"
#include "editor/ImageWidgets.h"
#include "editor/PreferencePanel.h"
#include "model/databinding/TestProcessor.h"
#include "uikit/components/InformationsPanel.h"

#include <gtest/gtest.h>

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

TEST (EditorCommands, PreferencePanelIsCentredOverTheEditorWhereverItSits)
{
    testsupport::TestProcessor processor;
    editortest::Window window (700, 600);
    TestEditor editor (processor);
    window.addAndMakeVisible (editor);
    editor.setTopLeftPosition (120, 90);

    PluginState state;
    ShowPreferencePanelCommand command (state);
    juce::Rectangle<int> panelBounds;
    juce::Component* panelParent = nullptr;
    juce::MessageManager::callAsync ([&]
    {
        if (auto* panel = modalPanel<PreferencePanel>())
        {
            panelBounds = panel->getBounds();
            panelParent = panel->getParentComponent();
            panel->buttonClicked (panel->getFactory().get<juce::Button> ("CancelButton"));
        }
    });
    EXPECT_TRUE (command.perform (invocationFrom (&editor.footerButton, 90001)));
    EXPECT_EQ (panelParent, &editor);
    EXPECT_EQ (panelBounds.getCentre(), editor.getLocalBounds().getCentre());
    EXPECT_TRUE (editor.getLocalBounds().contains (panelBounds));
}

TEST (EditorCommands, ClosingTheEditorEndsTheModalPreferencePanel)
{
    testsupport::TestProcessor processor;
    editortest::Window window (700, 600);
    auto editor = std::make_unique<TestEditor> (processor);
    window.addAndMakeVisible (*editor);

    PluginState state;
    bool panelWasShown = false;
    juce::MessageManager::callAsync ([&]
    {
        panelWasShown = modalPanel<PreferencePanel>() != nullptr;
        editor.reset(); // the host closes its window
    });
    EXPECT_TRUE (ShowPreferencePanelCommand (state).perform (invocationFrom (&editor->footerButton, 90001)));
    EXPECT_TRUE (panelWasShown);
    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    testsupport::pumpMessages (30);
}

TEST (EditorCommands, EachHelpClickShowsItsOwnAboutPanel)
{
    testsupport::TestProcessor processor;
    editortest::Window window (700, 600);
    TestEditor editor (processor);
    window.addAndMakeVisible (editor);

    ShowInfoPanelCommand command ({ "Melvane", "1.3.5", "https://example.invalid", "", "" });
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (command.perform (invocationFrom (&editor.footerButton, 90002)));
        auto* panel = modalPanel<vantrel::InformationsPanel>();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getParentComponent(), &editor);
        auto* lf = dynamic_cast<AppLogoLookAndFeel*> (&panel->getLookAndFeel());
        ASSERT_NE (lf, nullptr);
        EXPECT_EQ (lf->getProductInformation().websiteAddress, "https://example.invalid");
        panel->exitModalState (0); // dismissed: the panel deletes itself
        ASSERT_TRUE (testsupport::pumpUntil ([] { return modalPanel<vantrel::InformationsPanel>() == nullptr; }));
    }
    testsupport::pumpMessages (30);
}
