#include "editor/PreferencePanel.h"

#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;

namespace
{
struct PreferencePanelTest : ::testing::Test
{
    PreferencePanelTest()
    {
        state.midiQuantizationRange.setValue (3, 0);
        state.midiInputIsActive.setValue (true, 0);
        state.setMapPointParametersOnMidiInput.setValue (false, 0);
        panel = std::make_unique<PreferencePanel> (state, nullptr);
    }

    juce::Button& button (const char* name) { return *panel->getFactory().get<juce::Button> (name); }
    juce::ComboBox& box() { return *panel->getFactory().get<juce::ComboBox> ("MidiQuantizationRangeComboBox"); }
    bool applyEnabled() { return button ("ApplyButton").isEnabled(); }
    void click (const char* name) { panel->buttonClicked (&button (name)); }

    PluginState state;
    std::unique_ptr<PreferencePanel> panel;
};
} // namespace

TEST_F (PreferencePanelTest, ShowsTheStateAndOffersApplyOnlyAfterAChange)
{
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    ASSERT_EQ (box().getNumItems(), 6);
    EXPECT_EQ (box().getItemText (0), "+/- 1 st");
    EXPECT_EQ (box().getItemText (5), "+/- 6 st");
    EXPECT_EQ (box().getText(), "+/- 3 st");
    EXPECT_TRUE (button ("MIDIInputButton").getToggleState());
    EXPECT_FALSE (button ("MIDIToHostPropagationButton").getToggleState());
    EXPECT_FALSE (applyEnabled());
    EXPECT_EQ (panel->getFactory().get<juce::Label> ("MIDIToHostPropagationLabel")->getText(),
               " Set map point parameters on MIDI input");

    // Every section got its control, laid out inside the panel.
    for (auto path : { "Header/*/Logo", "Content/*/MidiQuantizationRange/ComboBox", "Content/*/MidiInputIsActive/*/Button",
                       "Footer/*/OkButton", "Footer/*/CancelButton" })
    {
        auto* section = panel->getRootSection().findSection (path);
        ASSERT_NE (section, nullptr) << path;
        ASSERT_NE (section->getComponent(), nullptr) << path;
        EXPECT_FALSE (section->getComponent()->getBounds().isEmpty()) << path;
        EXPECT_TRUE (panel->getLocalBounds().contains (
            panel->getLocalArea (section->getComponent()->getParentComponent(), section->getComponent()->getBounds())))
            << path;
    }

    // A toggle there and back still counts as a change.
    auto& midiInput = button ("MIDIInputButton");
    midiInput.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! midiInput.getToggleState(); }, 10000));
    midiInput.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return midiInput.getToggleState(); }, 10000));
    EXPECT_TRUE (applyEnabled());
    EXPECT_TRUE (state.midiInputIsActive.getValue()) << "staged only";
}

TEST_F (PreferencePanelTest, OkApplyAndCancel)
{
    // OK without a change keeps the values and closes with 0.
    click ("OkButton");
    EXPECT_EQ (panel->getResult(), PreferencePanel::okResult);
    EXPECT_EQ (state.midiQuantizationRange.getValue(), 3);
    EXPECT_TRUE (state.midiInputIsActive.getValue());

    // A changed range, then Cancel: nothing copied, result 1.
    box().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_TRUE (applyEnabled());
    click ("CancelButton");
    EXPECT_EQ (panel->getResult(), PreferencePanel::cancelResult);
    EXPECT_EQ (state.midiQuantizationRange.getValue(), 3);

    // Apply writes every staged value, stays open and disables itself; a
    // further change enables it again.
    auto& propagation = button ("MIDIToHostPropagationButton");
    propagation.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return propagation.getToggleState(); }, 10000));
    click ("ApplyButton");
    EXPECT_EQ (state.midiQuantizationRange.getValue(), 5);
    EXPECT_TRUE (state.setMapPointParametersOnMidiInput.getValue());
    EXPECT_FALSE (applyEnabled());
    box().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (applyEnabled());
}

TEST_F (PreferencePanelTest, EscapeDoesNotCloseIt)
{
    panel->addToDesktop (0);
    panel->enterModalState (false);
    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (panel->isCurrentlyModal());
    panel->exitModalState (0);
    panel->removeFromDesktop();
}

// Its body is painted as every panel's, in the toolkit's panel colour, also
// over an owner whose look-and-feel is the framework's own (as the editor's
// is): nothing of what lies behind shows through beside its controls.
TEST (PreferencePanel, PaintsItsBodyOverAnOwnerOfAnyLook)
{
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffff00ffu)); }
    } owner;
    owner.setSize (474, 453);
    PluginState state;
    PreferencePanel panel (state, &owner);
    panel.show (owner.getLocalBounds());
    ASSERT_EQ (panel.getParentComponent(), &owner);

    const auto area = [&] (const char* name)
    {
        auto* c = panel.getFactory().get<juce::Component> (name);
        return owner.getLocalArea (c, c->getLocalBounds());
    };
    // The body beside the rows of controls, left and right, between the
    // header and the footer (clear of the rounded outline).
    const auto header = area ("HeaderBackground"), footer = area ("FooterBackground");
    const auto label = area ("MidiQuantizationRangeLabel"), box = area ("MidiQuantizationRangeComboBox");
    const auto panelArea = panel.getBounds();
    const int top = header.getBottom() + 2, height = footer.getY() - 2 - top;
    const juce::Rectangle<int> strips[] = { { panelArea.getX() + 6, top, label.getX() - 2 - (panelArea.getX() + 6), height },
                                            { box.getRight() + 2, top, panelArea.getRight() - 6 - (box.getRight() + 2), height } };

    const auto image = owner.createComponentSnapshot (owner.getLocalBounds());
    for (const auto& strip : strips)
    {
        ASSERT_GT (strip.getWidth() * strip.getHeight(), 1000) << strip.toString();
        int panelColoured = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                panelColoured += image.getPixelAt (x, y).getARGB() == 0xff333333u;
        EXPECT_EQ (panelColoured, strip.getWidth() * strip.getHeight()) << strip.toString();
    }
}
