// The two commands of the main view's footer buttons: 90001 shows the
// preference panel modally over the editor, 90002 shows the about panel
// with the product logo. Neither waits for its panel: both return while the
// panel is up, so a host's own interface keeps running. Both are always
// enabled and always report that they were carried out. Message thread only.
#pragma once

#include "model/plugin/PluginState.h"
#include "uikit/components/Commands.h"
#include "uikit/lookandfeel/ProductInformation.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrel::melvane
{
// The editor holding the component that triggered the command (the
// originating component itself is not tested), or null.
juce::Component* getEditorOfInvocation (const juce::ApplicationCommandTarget::InvocationInfo& info);

class PreferencePanel;

// The preference panel that is up (not closed, not on its way out) over the
// editor, or on the desktop when the editor is null; null when none is.
PreferencePanel* findOpenPreferencePanel (juce::Component* editor);

struct ShowPreferencePanelCommand : public Command<90001>
{
    explicit ShowPreferencePanelCommand (PluginState& stateIn) : state (stateIn) {}

    void getCommandInfo (juce::ApplicationCommandInfo& info) override;
    // Shows the panel modal over the editor and returns at once; while one
    // is up over that editor, brings it to the front instead.
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) override;

    PluginState& state;
};

struct ShowInfoPanelCommand : public Command<90002>
{
    explicit ShowInfoPanelCommand (ProductInformation info) : productInformation (std::move (info)) {}

    void getCommandInfo (juce::ApplicationCommandInfo& info) override;
    // Shows the panel modal over the editor and returns while it is up; the
    // panel deletes itself when it is dismissed.
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) override;

    ProductInformation productInformation;
};
} // namespace vantrel::melvane
