#include "editor/EditorCommands.h"

#include "editor/GuiConstants.h"
#include "editor/ImageWidgets.h"
#include "editor/PreferencePanel.h"
#include "uikit/components/InformationsPanel.h"
#include "uikit/components/OwnedObjects.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace vantrel::melvane
{
namespace
{
// The class name with its namespaces, as run-time type information gives it.
juce::String typeNameOf (const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
    const juce::String name (status == 0 && demangled != nullptr ? demangled : type.name());
    std::free (demangled);
    return name;
}

void fillCommandInfo (juce::ApplicationCommandInfo& info, const std::type_info& type)
{
    info.shortName = typeNameOf (type);
    info.setActive (true);
}
} // namespace

juce::Component* getEditorOfInvocation (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (info.originatingComponent == nullptr)
        return nullptr;
    for (auto* c = info.originatingComponent->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*> (c) != nullptr)
            return c;
    return nullptr;
}

void ShowPreferencePanelCommand::getCommandInfo (juce::ApplicationCommandInfo& info)
{
    fillCommandInfo (info, typeid (*this));
}

PreferencePanel* findOpenPreferencePanel (juce::Component* editor)
{
    const auto openOne = [] (juce::Component* c) -> PreferencePanel*
    {
        auto* panel = dynamic_cast<PreferencePanel*> (c);
        return panel != nullptr && panel->isUp() ? panel : nullptr;
    };
    if (editor != nullptr)
    {
        for (auto* child : editor->getChildren())
            if (auto* panel = openOne (child))
                return panel;
        return nullptr;
    }
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* panel = openOne (desktop.getComponent (i)))
            return panel;
    return nullptr;
}

bool ShowPreferencePanelCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    auto* editor = getEditorOfInvocation (info);
    if (auto* open = findOpenPreferencePanel (editor))
    {
        // One panel per editor: a second request brings it back to the front.
        open->toFront (true);
        return true;
    }

    // The panel belongs to the editor: it is the editor's child, modal over
    // the editor alone, goes with the editor's main view (when the host
    // closes the editor, or the processor goes first) and otherwise deletes
    // itself once it has closed. Nothing here waits for it, so the host's
    // interface keeps running while it is up, and the host finds no modal
    // component in the way when it closes the editor.
    auto* panel = new PreferencePanel (state, editor);

    // When it closes, the keyboard focus goes back where it was, if that is
    // still there and free to take it. The callback may run after the
    // editor and this command have gone: it holds nothing else.
    auto* restoreFocus = Panel::createFocusRestorer();

    // Its area is in the editor's own coordinates: the whole editor,
    // wherever it sits in its window.
    panel->showModal (editor != nullptr ? editor->getLocalBounds() : juce::Rectangle<int>(), restoreFocus);
    return true;
}

void ShowInfoPanelCommand::getCommandInfo (juce::ApplicationCommandInfo& info)
{
    fillCommandInfo (info, typeid (*this));
}

bool ShowInfoPanelCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    InformationsPanel::Options options;
    options.productName = productName;
    options.versionText = versionText;
    options.owner = getEditorOfInvocation (info);

    auto* panel = new InformationsPanel (options);
    setOwnedLookAndFeel (*panel, std::make_unique<AppLogoLookAndFeel> (productInformation));
    // Modal over the editor alone, like the preference panel: a host that
    // closes the editor while it is up finds no modal component in its way.
    panel->showModal ({}, nullptr);
    return true;
}
} // namespace vantrel::melvane
