// The preferences window: edits the MIDI quantization range, whether the
// MIDI input is active and whether the map-point host parameters follow the
// MIDI input. The controls edit staged copies; OK and Apply copy them into
// the plug-in state, Cancel drops them. Any staged change enables Apply.
//
// Closes itself with 0 after OK and 1 after Cancel; Escape does not close
// it. It belongs to the editor it was opened over (its owner) and lives no
// longer than that editor's main view: when the view goes (the editor
// closes, or the processor goes first), the panel goes at once, writing
// nothing, and its callback hears 0. The preferences command shows it with
// showModal() (modal over the editor) and does not wait for it. Message
// thread only.
#pragma once

#include "editor/ComponentFactory.h"
#include "model/databinding/Binding.h"
#include "model/plugin/PluginState.h"
#include "uikit/components/Panel.h"
#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::melvane
{
class PreferencePanel : public Panel,
                        public juce::Button::Listener
{
public:
    static constexpr int okResult = 0;
    static constexpr int cancelResult = 1;

    PreferencePanel (PluginState& state, juce::Component* owner);
    ~PreferencePanel() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void preferencesChanged (const DataBinding::ValueChangedEvent<int>&);
    void preferencesChanged (const DataBinding::ValueChangedEvent<bool>&);
    void applyPreferences();

    ComponentFactory& getFactory() noexcept { return factory; }
    Layout::Section& getRootSection() noexcept { return root; }

private:
    void enableApply();

    PluginState& state;
    Layout::Section root { "root" };
    juce::Component layoutHost;
    ComponentFactory factory;
    DataBinding::Binding<int> stagedQuantizationRange { "" };
    DataBinding::Binding<bool> stagedMidiInput { "" };
    DataBinding::Binding<bool> stagedMapPointPropagation { "" };

    JUCE_DECLARE_NON_COPYABLE (PreferencePanel)
};
} // namespace vantrel::melvane
