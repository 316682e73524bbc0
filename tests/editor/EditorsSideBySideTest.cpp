// Two instances' editors open side by side in one process, each in a window
// of its own, as a host shows two instances of the plug-in: while a knob's
// value box of one is being edited, nothing is in the framework's modal state
// (the whole process's), and a user's press on a knob of the other editor,
// through the display, ends the edit (the typed value is taken) and is taken
// by that knob, which starts its drag. The modal state blocked the other
// editor meanwhile.
#include "editor/MelvanePluginEditor.h"
#include "editor/Peer.h"

#include "model/plugin/MelvanePlugin.h"
#include "support/DisplayInput.h"
#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;
using namespace vantrel::melvane;
using testsupport::pumpUntil;

namespace
{
bool nothingModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0
           && juce::Component::getCurrentlyModalComponent() == nullptr;
}

// A processor with its editor in a desktop window of its own at a place of
// the screen, as a host shows an instance's editor.
struct Instance
{
    explicit Instance (juce::Point<int> at)
    {
        processor.pluginState.selectedView.setValue (2); // the view with the knobs
        editor.reset (dynamic_cast<MelvanePluginEditor*> (processor.createEditorIfNeeded()));
        editor->setTopLeftPosition (at);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~Instance()
    {
        editor.reset();
        testsupport::settleMessageThread();
    }

    juce::Slider& knob (const char* name) { return *editor->getPeer()->getComponentFactory().get<juce::Slider> (name); }

    static juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    MelvanePlugin processor;
    std::unique_ptr<MelvanePluginEditor> editor;
};
} // namespace

TEST (EditorsSideBySide, APressOnTheOtherEditorsKnobEndsTheEditAndIsTakenByTheKnob)
{
    testsupport::TemporaryHome home;
    testsupport::DisplayInput input;
    ASSERT_EQ (input.whyUnavailable(), juce::String());

    Instance first ({ 0, 0 });
    Instance second ({ first.editor->getWidth() + 20, 0 });
    testsupport::settleMessageThread();
    ASSERT_TRUE (first.editor->isShowing() && second.editor->isShowing());

    auto& edited = first.knob ("SensitivitySlider");
    auto& pressed = second.knob ("SensitivitySlider");
    auto* box = Instance::valueBoxOf (edited);
    ASSERT_NE (box, nullptr);
    edited.setValue (10.0, juce::sendNotificationSync);
    pressed.setValue (10.0, juce::sendNotificationSync);

    // A double-click on the first editor's knob opens its box; 42 is typed.
    input.moveTo (edited.localPointToGlobal (edited.getLocalBounds().getCentre()));
    input.doubleClick();
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto* editor = box->getCurrentTextEditor();
        return editor != nullptr && editor->hasKeyboardFocus (false);
    })) << "the double-click opened the box";
    auto* editor = box->getCurrentTextEditor();
    ASSERT_TRUE (input.type ("42"));
    ASSERT_TRUE (pumpUntil ([&] { return box->getCurrentTextEditor() == editor && editor->getText() == "42"; }));
    EXPECT_TRUE (nothingModal()) << "a box being edited is in the modal state";

    // The second editor's knob pressed, dragged 40 pixels to the right (16
    // of its 100 steps for 250 pixels) and let go.
    const auto from = pressed.localPointToGlobal (pressed.getLocalBounds().getCentre());
    input.drag (from, from + juce::Point<int> (40, 0));
    EXPECT_TRUE (pumpUntil ([&] { return pressed.getValue() == 26.0; }))
        << "the other editor's knob has " << pressed.getValue();
    EXPECT_FALSE (box->isBeingEdited());
    EXPECT_EQ (edited.getValue(), 42.0) << "the typed value was taken";
    EXPECT_EQ (first.processor.pluginState.sensitivity.getValue(), 42.0f);
    EXPECT_EQ (second.processor.pluginState.sensitivity.getValue(), 26.0f);
    EXPECT_TRUE (nothingModal());
}
